/*
 * Signals readiness by how full a FIFO is. SetReady drains or fills it until the next call would
 * block, and the constructor leaves it full. When making or opening the FIFO fails, Fd stays -1,
 * and SetReady and the destructor then do nothing.
 */
#include "ready_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace travix::test {

TReadyNode::TReadyNode(const std::string& path) {
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0666) != 0) {
    std::perror("umockdev: mkfifo");
    return;
  }
  // O_NONBLOCK is what ends the loops in SetReady: a read from the empty FIFO or a write to the
  // full one fails instead of waiting.
  Fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    std::perror("umockdev: open FIFO");
    return;
  }
  fcntl(Fd, F_SETPIPE_SZ, 4096);  // one page: a single byte fills it; the loops below cope if refused
  SetReady(false);
}

TReadyNode::~TReadyNode() {
  if (Fd >= 0) close(Fd);
}

void TReadyNode::SetReady(bool bReady) {
  if (Fd < 0) return;
  char bytes[4096] = {};
  if (bReady)
    while (read(Fd, bytes, sizeof bytes) > 0) {
    }
  else
    while (write(Fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace travix::test
