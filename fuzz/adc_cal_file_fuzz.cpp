// The ADC calibration file reader (ADC_SetCal with a file) on files of every size and content,
// against a simulated device. The input's first two bytes choose the file's length in steps of
// 8 bytes (up to 512 KiB, so one table, two tables and the cases between them are all reached
// from short inputs); the rest of the input, repeated, is its content. A file of two tables or
// more must arrive whole in the device's two table slots.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

constexpr uint32_t kTableBytes = 131072;
constexpr uint32_t kProduct = 0x8040;  // a 16-channel ADC with calibration tables

uint32_t Device() {
  static uint32_t sim = [] {
    uint32_t id = 0;
    if (TRAVIX_SimAttach(kProduct, TRAVIX_SIM_PATH_CYUSB, 0, nullptr, &id) != 0) __builtin_trap();
    GetDevices();
    return id;
  }();
  return sim;
}

std::vector<uint8_t> FileBytes(const uint8_t* data, size_t size) {
  size_t length = size >= 2 ? size_t(data[0] | data[1] << 8) * 8 : 0;
  std::vector<uint8_t> bytes(length, 0);
  if (size > 2)
    for (size_t i = 0; i < length; ++i) bytes[i] = data[2 + i % (size - 2)];
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t sim = Device();
  static const std::string path = "travix_cal_fuzz_" + std::to_string(getpid()) + ".cal";
  const std::vector<uint8_t> bytes = FileBytes(data, size);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) __builtin_trap();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) __builtin_trap();
  std::fclose(file);

  const uint32_t code = ADC_SetCal(0, path.c_str());
  std::remove(path.c_str());
  if (bytes.size() < kTableBytes) {
    if (code != 38) __builtin_trap();  // too short for a table
    return 0;
  }
  if (code != 0) __builtin_trap();
  if (bytes.size() >= 2 * kTableBytes) {
    std::vector<uint8_t> loaded(2 * kTableBytes);
    if (TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_ADC_CAL, 0, loaded.data(), uint32_t(loaded.size()), 0) != 0)
      __builtin_trap();
    if (std::memcmp(loaded.data(), bytes.data(), loaded.size()) != 0) __builtin_trap();
  }
  return 0;
}
