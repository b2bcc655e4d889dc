// Every export of the export table, called the way a careless or hostile caller would: null
// pointers, sizes of 0, 1, just past 16 bits and 0xFFFFFFFF, out-of-range indexes, channels,
// ports and counters, on devices with and without each feature, on an empty slot and on bad
// indexes. The calls are generated from export_table.inc itself, so a new export is swept
// without anyone adding it here. Every call must come back (a watchdog ends the run when one
// hangs) with a code of the result-code table, never 1359 (an exception escaped); the sanitizer
// builds watch for bad memory accesses and leaks. Background work a call starts is ended after
// it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/result_codes.h"
#include "support/sim_fixture.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::test {
namespace {

// One way of calling: what integers, floating-point values and pointers become.
enum class TProfile { Zeros, Ones, NullAndHuge, OutOfRange, PastSixteenBits };
constexpr TProfile kProfiles[] = {TProfile::Zeros, TProfile::Ones, TProfile::NullAndHuge, TProfile::OutOfRange,
                                  TProfile::PastSixteenBits};

// Each pointer argument gets its own region of caller memory, which starts with words set by
// the profile, so that a size read through a pointer is 0, 256 or 65537, and a file name is
// empty or "\x01". A region is large enough for what such a size makes a function write, since
// lying about one's own buffer is not the library's fault.
constexpr size_t kRegionBytes = 2u << 20;
constexpr size_t kRegions = 8;
constexpr size_t kFilledBytes = 4096;

struct TCallerMemory {
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(kRegionBytes * kRegions + 16, 0);
  void Fill(TProfile profile) {
    uint32_t word = profile == TProfile::OutOfRange ? 0x100 : profile == TProfile::PastSixteenBits ? 0x10001 : 0;
    for (size_t region = 0; region < kRegions; ++region)
      for (size_t at = 0; at < kFilledBytes; at += 4) std::memcpy(&Bytes[region * kRegionBytes + at], &word, 4);
  }
  void* Region(size_t n) { return &Bytes[(n % kRegions) * kRegionBytes]; }
};
// Made on first use: 16 MiB zeroed at start-up cost every test process of the suite 60 ms.
TCallerMemory& Memory() {
  static TCallerMemory memory;
  return memory;
}

void NoCallback(uint16_t*, uint32_t, uint32_t, uint32_t) {}
void NoFirmwareReport(const TTravixFirmwareReport*, void*) {}

// Whether the export being called takes a device index first (it then gets the sweep's index).
bool bFirstIsDevice = false;

template <class T>
T Integer(TProfile profile, size_t position, uint32_t index) {
  if (position == 0 && bFirstIsDevice) return T(index);
  // Signed parameters are time-outs and sector numbers: a large positive time-out is a wait
  // the caller asked for, so they go negative instead (a time-out of 0 or less is 1 ms).
  if constexpr (std::is_signed_v<T>) {
    switch (profile) {
      case TProfile::Zeros: return T(0);
      case TProfile::Ones: return T(1);
      case TProfile::NullAndHuge: return std::numeric_limits<T>::min();
      case TProfile::OutOfRange: return T(-2);
      case TProfile::PastSixteenBits: return T(-0x10001);
    }
  }
  switch (profile) {
    case TProfile::Zeros: return T(0);
    case TProfile::Ones: return T(1);
    case TProfile::NullAndHuge: return std::numeric_limits<T>::max();
    case TProfile::OutOfRange: return T(sizeof(T) == 1 ? 0xF1 : 0x101);
    case TProfile::PastSixteenBits: return T(0x10001);
  }
  return T(0);
}

double Real(TProfile profile) {
  switch (profile) {
    case TProfile::Zeros: return 0;
    case TProfile::Ones: return 1;
    case TProfile::NullAndHuge: return std::numeric_limits<double>::quiet_NaN();
    case TProfile::OutOfRange: return -1;
    case TProfile::PastSixteenBits: return 1e30;
  }
  return 0;
}

template <class T>
T Argument(TProfile profile, size_t position, uint32_t index) {
  if constexpr (std::is_same_v<T, PContCallback>) {
    return profile == TProfile::Zeros || profile == TProfile::NullAndHuge ? nullptr : &NoCallback;
  } else if constexpr (std::is_same_v<T, PTravixFirmwareProgress>) {
    return profile == TProfile::Zeros || profile == TProfile::NullAndHuge ? nullptr : &NoFirmwareReport;
  } else if constexpr (std::is_pointer_v<T>) {
    if (profile == TProfile::Zeros || profile == TProfile::NullAndHuge) return nullptr;
    return static_cast<T>(Memory().Region(position));
  } else if constexpr (std::is_floating_point_v<T>) {
    return T(Real(profile));
  } else {
    return Integer<T>(profile, position, index);
  }
}

template <class R, class... A, size_t... I>
R CallWith(R (*function)(A...), [[maybe_unused]] TProfile profile, [[maybe_unused]] uint32_t index,
           std::index_sequence<I...>) {
  return function(Argument<A>(profile, I, index)...);
}

template <class R, class... A>
R Call(R (*function)(A...), TProfile profile, uint32_t index) {
  return CallWith(function, profile, index, std::index_sequence_for<A...>{});
}

struct TExport {
  const char* Name;
  uint32_t FaultResult;  // what the entry returns when an exception escapes
  bool bTakesDevice;     // the first parameter is a device index
  uint32_t (*Invoke)(TProfile, uint32_t);
};

#define TRAVIX_EXPORT(names, ret, onFault, name, params, args)                                  \
  {#name, uint32_t(onFault), std::string_view(#params).starts_with("(uint32_t DeviceIndex"),   \
   [](TProfile profile, uint32_t index) -> uint32_t { return uint32_t(Call(&::name, profile, index)); }},
const TExport kExports[] = {
#include "api/export_table.inc"
};
#undef TRAVIX_EXPORT

// Exports whose result is not a result code: a device mask, an index, a count or a last error.
bool ReturnsACode(const TExport& e) {
  return e.FaultResult == 1359 && std::string_view(e.Name) != "TRAVIX_GetLastError";
}

// A code of the result-code table, or one the system gives for a file name (a calibration
// file that cannot be opened), which the header says is passed on unchanged.
bool Documented(uint32_t code) {
  constexpr uint32_t kFileNameCodes[] = {3, 123, 161, 206};
  return FindResultCode(code) != nullptr || std::find(std::begin(kFileNameCodes), std::end(kFileNameCodes), code) != std::end(kFileNameCodes);
}

// The devices the sweep runs on, one per slot: each family's feature, and a device without it.
constexpr uint32_t kProducts[] = {0x8040,   // ADC block, counters
                                  0x4001,   // DAC stream
                                  0x8068,   // DAC through the digital stream
                                  0x8020,   // five counter blocks, gate selection
                                  0x8001};  // digital I/O, no ADC
constexpr uint32_t kEmptySlot = 9;
constexpr uint32_t kIndexes[] = {0, 1, 2, 3, 4, kEmptySlot, 32, TRAVIX_DEVICE_INDEX_FIRST, TRAVIX_DEVICE_INDEX_ONLY};

// Ends a hung call's run with its name, rather than leaving the suite to a time-out.
class TWatchdog {
 public:
  TWatchdog() : Thread([this] { Watch(); }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      bStop = true;
    }
    Wake.notify_all();
    Thread.join();
  }
  void Enter(const std::string& call) {
    std::lock_guard<std::mutex> lock(Mutex);
    Current = call;
    Since = std::chrono::steady_clock::now();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(Mutex);
    while (!Wake.wait_for(lock, std::chrono::seconds(1), [this] { return bStop; }))
      if (std::chrono::steady_clock::now() - Since > std::chrono::seconds(60)) {
        std::fprintf(stderr, "no return within 60 s: %s\n", Current.c_str());
        std::abort();
      }
  }
  std::mutex Mutex;
  std::condition_variable Wake;
  std::string Current;
  std::chrono::steady_clock::time_point Since = std::chrono::steady_clock::now();
  bool bStop = false;
  std::thread Thread;
};

class BadArgumentSweepTest : public TSimTest {
 protected:
  void PlugIn() {
    ResetLibrary();
    for (uint32_t pid : kProducts) AttachAndFind(pid, pid == kProducts[std::size(kProducts) - 1] ? kCy : kWin);
    for (uint32_t slot = 0; slot < std::size(kProducts); ++slot) {
      uint32_t pid = 0;
      ASSERT_EQ(0u, QueryDeviceInfo(slot, &pid, nullptr, nullptr, nullptr, nullptr));
      ASSERT_EQ(kProducts[slot], pid);
    }
  }
  bool StillPluggedIn() {
    for (uint32_t slot = 0; slot < std::size(kProducts); ++slot)
      if (!Slot(slot).bGotHandle) return false;
    for (uint32_t slot = std::size(kProducts); slot < DEVICE_SLOT_COUNT; ++slot)
      if (Slot(slot).bGotHandle) return false;
    return true;
  }
  // Ends whatever a call may have started on a slot.
  static void EndBackgroundWork(uint32_t slot) {
    ADC_BulkContinuousEnd(slot, nullptr);
    ADC_BulkAbort(slot);
    ADC_Stop(slot);
    DACOutputClose(slot, 0);
    DIO_StreamClose(slot);
    CTR_StopMeasuringPulseWidth(slot);
    CTR_EndWaitGates(slot);
  }
};

// The sweep's file names ("\x01") are opened and created where the test runs: in a folder of
// its own, removed afterwards.
struct TScratchFolder {
  std::filesystem::path Before = std::filesystem::current_path();
  std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("travix_sweep_" + std::to_string(getpid()));
  TScratchFolder() {
    std::filesystem::create_directories(Folder);
    std::filesystem::current_path(Folder);
  }
  ~TScratchFolder() {
    std::filesystem::current_path(Before);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
};

TEST_F(BadArgumentSweepTest, EveryExportReturnsADocumentedCode) {
  TScratchFolder scratch;
  PlugIn();
  TWatchdog watchdog;
  size_t calls = 0;
  for (const TExport& e : kExports) {
    if (std::string_view(e.Name).starts_with("TRAVIX_Sim")) continue;  // the test's own instrument
    for (uint32_t index : kIndexes) {
      if (!e.bTakesDevice && index != 0) continue;
      for (TProfile profile : kProfiles) {
        const std::string call = std::string(e.Name) + " index " + std::to_string(index) + " profile " +
                                 std::to_string(int(profile));
        SCOPED_TRACE(call);
        Memory().Fill(profile);
        bFirstIsDevice = e.bTakesDevice;
        watchdog.Enter(call);
        const uint32_t result = e.Invoke(profile, index);
        ++calls;
        if (ReturnsACode(e)) {
          EXPECT_TRUE(Documented(result)) << "undocumented code " << result;
        }
        for (uint32_t slot = 0; slot < std::size(kProducts); ++slot) EndBackgroundWork(slot);
        if (!StillPluggedIn()) PlugIn();
      }
    }
  }
  std::printf("%zu calls\n", calls);
}

}  // namespace
}  // namespace travix::test
