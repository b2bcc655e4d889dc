// The shared library loaded with dlopen while a device is on the emulated bus, and unloaded
// again: each case runs in a child process (travix_dlopen_probe) with a time limit, since the
// faults it guards against are a load that never returns and a crash after the unload.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace travix::test {
namespace {

// The child's wait status, or -1 when it had not ended within the limit (it is killed then).
int RunBounded(const char* mode, std::chrono::seconds limit) {
  const char* argv[] = {TRAVIX_DLOPEN_PROBE, TRAVIX_SHARED_LIBRARY, mode, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

std::string Describe(int status) {
  if (status == -1) return "no end within the limit (killed)";
  if (status == -2) return "could not start the probe";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

TEST(LibraryLoading, DlopenWithADevicePresentReturnsAndTheFirstCallFindsIt) {
  const int status = RunBounded("load", std::chrono::seconds(30));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

// Unloaded with the device left open, then the device leaves: whatever of the library waited on
// libusb's events would wake into unmapped code.
TEST(LibraryLoading, DlcloseLeavesNoThreadBehind) {
  const int status = RunBounded("unload", std::chrono::seconds(30));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

}  // namespace
}  // namespace travix::test
