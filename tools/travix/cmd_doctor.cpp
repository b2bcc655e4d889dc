/*
 * Prints the library's diagnosis to the caller's stream and turns the outcome into an exit status,
 * which is 0 only when the call succeeded and counted no problems.
 */
#include "cmd_doctor.h"

#include <string>

#include "travix/travix.h"

namespace travix::cli {

// The diagnosis is the library's (TRAVIX_UsbDiagnose): only its libusb provider knows the bus.
int RunDoctor(const TDoctorOptions& options) {
  std::string text(4096, '\0');
  uint32_t size = uint32_t(text.size());
  uint32_t problems = 0;
  uint32_t code = TRAVIX_UsbDiagnose(text.data(), &size, &problems);
  // Here size comes back as the length needed, so the buffer grows to that plus one byte and the
  // call is repeated once.
  if (code == 122) {
    text.assign(size + 1, '\0');
    size = uint32_t(text.size());
    code = TRAVIX_UsbDiagnose(text.data(), &size, &problems);
  }
  if (code == 50) {
    std::fprintf(options.Out, "this build has no hardware provider (libusb-1.0 was not found when it was built)\n");
    return 1;
  }
  if (code) {
    std::fprintf(options.Out, "the diagnosis failed: result code %u\n", code);
    return 1;
  }
  std::fwrite(text.data(), 1, size, options.Out);
  return problems ? 1 : 0;
}

}  // namespace travix::cli
