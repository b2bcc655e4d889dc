#include "recording.h"
namespace travix::cli {
std::unique_ptr<TRecordingWriter> OpenSigrokWriter(const std::string& path, const TRecordingInfo&, std::string& error) {
  error = "cannot write " + path + ": not yet";
  return nullptr;
}
}  // namespace travix::cli
