// Firmware loading: reading a firmware list with a 16 KiB Intel HEX image (1024 records of 16
// bytes, the form linkers write), and the whole load of that image into a simulated device
// waiting for firmware (list, 1026 loader writes over the CyUSB driver, re-enumeration).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "families/auxiliary/firmware/firmware_list.h"
#include "families/auxiliary/firmware/text_utils.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

// Must stay a multiple of kRecordSize, and at most 65536 because Record takes a 16-bit address.
constexpr uint32_t kImageSize = 16384;
constexpr uint32_t kRecordSize = 16;

// Builds one line of Intel HEX text. The checksum is the two's complement of the byte sum, so all
// the bytes of a record add up to 0 modulo 256. The end record has count 0, address 0 and type 1:
// the sum is 1, the checksum FF, and the line :00000001FF.
std::string Record(uint16_t address, const uint8_t* data, uint8_t count, uint8_t type) {
  char text[3];
  std::string line = ":";
  uint8_t sum = 0;
  auto add = [&](uint8_t byte) {
    std::snprintf(text, sizeof text, "%02X", byte);
    line += text;
    sum = uint8_t(sum + byte);
  };
  add(count);
  add(uint8_t(address >> 8));
  add(uint8_t(address));
  add(type);
  for (uint8_t i = 0; i < count; ++i) add(data[i]);
  // The argument is worked out before add changes sum, so it covers just the bytes before it.
  add(uint8_t(-sum));
  return line + "\r\n";
}

std::string Image() {
  std::string text;
  uint8_t data[kRecordSize];
  for (uint32_t address = 0; address < kImageSize; address += kRecordSize) {
    for (uint32_t i = 0; i < kRecordSize; ++i) data[i] = uint8_t(address + i * 7);
    text += Record(uint16_t(address), data, kRecordSize, 0);
  }
  // With a count of 0 the data pointer is never read, so null will do.
  return text + Record(0, nullptr, 0, 1);
}

void BM_ReadFirmwareList(benchmark::State& state) {
  const std::string image = Image();
  // Serves the image from memory whatever name is asked for, which keeps the disk out of the
  // timing; the copy of the text is still timed.
  travix::firmware::TFileReader reader = [&](const std::string&, std::string& text) {
    text = image;
    return true;
  };
  for (auto _ : state) {
    auto list = travix::firmware::BuildFirmwareList("; bench\r\n8040=image.hex\r\n", reader);
    if (list.size() != 1) std::abort();
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_ReadFirmwareList)->Unit(benchmark::kMicrosecond);

void BM_LoadDevice(benchmark::State& state) {
  std::string path = (std::filesystem::temp_directory_path() / "travix-bench-image.hex").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first load.
  std::ofstream(path, std::ios::binary) << Image();
  const std::string list = "8040=" + path;
  for (auto _ : state) {
    // A loaded device no longer waits for firmware, so each pass attaches a new one, outside the
    // timing.
    state.PauseTiming();
    TRAVIX_SimReset();
    uint32_t sim = 0;
    if (TRAVIX_SimAttach(0x0040, TRAVIX_SIM_PATH_LOADER, 0, "bench", &sim)) std::abort();
    TRAVIX_SimLogCapture(sim, 0);
    state.ResumeTiming();
    if (TRAVIX_UploadD15LoFirmwaresByPID(list.c_str()) != 1) std::abort();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
