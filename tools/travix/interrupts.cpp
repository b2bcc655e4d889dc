// Ctrl-C for the streaming commands: the signal only sets a flag, and the command ends its
// stream the normal way, so the file is complete and closed.
#include <signal.h>

#include <atomic>

#include "cli.h"

namespace travix::cli {

namespace {

std::atomic<bool> bInterrupted{false};

void OnInterrupt(int) { bInterrupted = true; }

}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
  // No sigaction there; the console's Ctrl-C and Ctrl-Break arrive as these two.
  signal(SIGINT, OnInterrupt);
  signal(SIGBREAK, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool Interrupted() { return bInterrupted.load(); }

}  // namespace travix::cli
