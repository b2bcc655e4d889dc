// Loads and unloads travix.dll in a loop and checks that every unload really frees the module
// and leaves no thread, no handle and no memory on the C runtime's heap behind: after requests on the CyUSB path and on the WinUSB
// path (simulated devices), with a bulk acquisition still running at FreeLibrary, whose
// worker keeps the DLL mapped until it has ended, with a device left open by another
// application thread that outlives the DLL, and after the other workers (a continuous
// acquisition's reader and callback thread, the pulse-width monitor) were started and ended. Also checks that loading does none of the
// library's load work (it waits for the first call, out of the loader lock).
//
// Usage: travix_load_unload PATH\travix.dll   Exit code 0 when every check passes.
#include <windows.h>
#include <tlhelp32.h>
#include <malloc.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

int gFailures = 0;

void Check(bool ok, const char* what, int cycle) {
  if (ok) return;
  ++gFailures;
  std::printf("FAILED (cycle %d): %s\n", cycle, what);
}

DWORD ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// The process's open handles, from the system's handle list (Wine does not count them for
// GetProcessHandleCount).
struct TSystemHandle {
  ULONG OwnerPid;
  BYTE ObjectType, Flags;
  USHORT Value;
  PVOID Object;
  ACCESS_MASK Access;
};
struct TSystemHandles {
  ULONG Count;
  TSystemHandle Handle[1];
};

// The values of the process's open handles, sorted.
std::vector<USHORT> HandleValues() {
  using TQuery = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<TQuery>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  std::vector<USHORT> values;
  if (!query) return values;
  constexpr ULONG kSystemHandleInformation = 16;
  for (ULONG size = 1 << 16; size <= (1u << 26); size *= 2) {
    auto* list = static_cast<TSystemHandles*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!list) return values;
    ULONG needed = 0;
    LONG status = query(kSystemHandleInformation, list, size, &needed);
    if (status >= 0)
      for (ULONG i = 0; i < list->Count; ++i)
        if (list->Handle[i].OwnerPid == GetCurrentProcessId()) values.push_back(list->Handle[i].Value);
    HeapFree(GetProcessHeap(), 0, list);
    if (status >= 0) break;
  }
  std::sort(values.begin(), values.end());
  return values;
}

DWORD HandleCount() { return static_cast<DWORD>(HandleValues().size()); }

// The object type of one of the process's handles ("Event", "Semaphore", "Thread", ...).
std::string HandleType(USHORT value) {
  using TQuery = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<TQuery>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  constexpr ULONG kObjectTypeInformation = 2;
  alignas(8) unsigned char buffer[1024];
  ULONG needed = 0;
  if (!query || query(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)), kObjectTypeInformation, buffer,
                      sizeof buffer, &needed) < 0)
    return "?";
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  std::string text;
  for (USHORT i = 0; i < name->Length / 2; ++i) text += static_cast<char>(name->Buffer[i]);
  return text;
}

// Names the handles in `after` that `before` did not have, by type: "2 Event, 1 Semaphore".
std::string NewHandles(const std::vector<USHORT>& before, const std::vector<USHORT>& after) {
  std::vector<USHORT> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::map<std::string, int> byType;
  for (USHORT value : added) ++byType[HandleType(value)];
  std::string text;
  for (const auto& [type, count] : byType)
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + type;
  return text.empty() ? "none" : text;
}

// Bytes in use on the C runtime's heap, which the DLL shares with this program.
size_t HeapInUse() {
  _HEAPINFO entry{};
  size_t used = 0;
  int status;
  while ((status = _heapwalk(&entry)) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += entry._size;
  return status == _HEAPEND ? used : 0;
}

struct TCounts {
  DWORD Threads, Handles;
  bool operator==(const TCounts&) const = default;
};
TCounts Counts() { return {ThreadCount(), HandleCount()}; }

// A worker leaves through FreeLibraryAndExitThread: the module is gone a moment before the thread
// has quite ended. Waits up to 10 s for the counts to come back, but no longer than half a second
// of unchanged handles once the threads are back: handles left over are reported, not waited out.
TCounts CountsBackTo(const TCounts& baseline) {
  TCounts now = Counts();
  int steadyMs = 0;
  for (int waited = 0; !(now == baseline) && waited < 10000 && steadyMs < 500; waited += 20) {
    Sleep(20);
    const TCounts next = Counts();
    steadyMs = next.Threads == baseline.Threads && next.Handles == now.Handles ? steadyMs + 20 : 0;
    now = next;
  }
  return now;
}

// The exports a cycle uses, looked up by name as an application that loads the DLL does.
struct TApi {
  uint32_t (*SimAttach)(uint32_t, uint32_t, uint64_t, const char*, uint32_t*);
  uint32_t (*SimReset)();
  uint32_t (*SimSetInWait)(uint32_t, uint32_t);
  uint32_t (*GetDevices)();
  uint32_t (*CustomEEPROMRead)(uint32_t, uint32_t, uint32_t*, uint8_t*);
  uint32_t (*CloseDevice)(uint32_t);
  uint32_t (*ADC_BulkAcquire)(uint32_t, uint32_t, void*);
  uint32_t (*ADC_BulkPoll)(uint32_t, uint32_t*);
  uint32_t (*SimAdcStreamMode)(uint32_t, uint32_t, double);
  uint32_t (*ContinuousStart)(uint32_t, uint32_t, uint32_t, uint32_t, PContCallback);
  uint32_t (*ContinuousEnd)(uint32_t, uint32_t*);
  uint32_t (*StartPulseWidth)(uint32_t);
  uint32_t (*StopPulseWidth)(uint32_t);
};

template <class F>
bool Bind(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  return function != nullptr;
}

bool BindAll(HMODULE module, TApi& api) {
  return Bind(module, "TRAVIX_SimAttach", api.SimAttach) && Bind(module, "TRAVIX_SimReset", api.SimReset) &&
         Bind(module, "TRAVIX_SimSetInWait", api.SimSetInWait) && Bind(module, "GetDevices", api.GetDevices) &&
         Bind(module, "CustomEEPROMRead", api.CustomEEPROMRead) &&
         Bind(module, "TRAVIX_CloseDevice", api.CloseDevice) &&
         Bind(module, "ADC_BulkAcquire", api.ADC_BulkAcquire) && Bind(module, "ADC_BulkPoll", api.ADC_BulkPoll) &&
         Bind(module, "TRAVIX_SimAdcStreamMode", api.SimAdcStreamMode) &&
         Bind(module, "ADC_BulkContinuousCallbackStart", api.ContinuousStart) &&
         Bind(module, "ADC_BulkContinuousEnd", api.ContinuousEnd) &&
         Bind(module, "CTR_StartMeasuringPulseWidth", api.StartPulseWidth) &&
         Bind(module, "CTR_StopMeasuringPulseWidth", api.StopPulseWidth);
}

// The slot of the only device present (after a reset, the one just attached).
uint32_t OnlySlot(const TApi& api) {
  uint32_t mask = api.GetDevices();
  for (uint32_t slot = 0; slot < 32; ++slot)
    if (mask == (1u << slot)) return slot;
  return 0xFFFFFFFF;
}

enum class TScenario { CyUsbRequests, WinUsbRequests, RunningAcquisition, CallerThreadLivesOn, WorkersEnded };
const char* Name(TScenario scenario) {
  switch (scenario) {
    case TScenario::CyUsbRequests: return "CyUSB-path requests";
    case TScenario::WinUsbRequests: return "WinUSB-path requests";
    case TScenario::RunningAcquisition: return "acquisition running at unload";
    case TScenario::WorkersEnded: return "streaming and monitor threads started and ended";
    default: return "another caller thread outlives the DLL";
  }
}

// An application thread that makes CyUSB-path requests (which keep per-thread state in the
// library), then waits, still alive, until after the DLL is gone.
struct TCaller {
  const TApi* Api;
  uint32_t Slot;
  uint32_t Result = 0xFFFFFFFF;
  HANDLE Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE Thread = nullptr;

  static DWORD WINAPI Run(LPVOID self) {
    auto* caller = static_cast<TCaller*>(self);
    uint8_t eeprom[64];
    uint32_t size = sizeof eeprom;
    caller->Result = caller->Api->CustomEEPROMRead(caller->Slot, 0, &size, eeprom);
    SetEvent(caller->Done);
    WaitForSingleObject(caller->Release, INFINITE);
    return 0;
  }
  void Start() {
    Thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    WaitForSingleObject(Done, 10000);
  }
  ~TCaller() {
    SetEvent(Release);
    if (Thread) WaitForSingleObject(Thread, INFINITE);
    for (HANDLE handle : {Thread, Done, Release})
      if (handle) CloseHandle(handle);
  }
};

// Waits until the module is gone (a worker may still hold it), at most `ms` milliseconds.
bool UnmappedWithin(const wchar_t* name, DWORD ms) {
  for (DWORD waited = 0; GetModuleHandleW(name) != nullptr; waited += 10) {
    if (waited >= ms) return false;
    Sleep(10);
  }
  return true;
}

uint8_t gSamples[4];  // outlives the acquisition, as the contract asks

LONG gStreamedBytes = 0;  // what the continuous acquisition's callback received
void ContinuousCallback(uint16_t*, uint32_t bytes, uint32_t, uint32_t) {
  InterlockedExchangeAdd(&gStreamedBytes, static_cast<LONG>(bytes));
}

// A continuous acquisition that delivers a few buffers, then the pulse-width monitor: four
// workers, each made and ended by the application's calls before the unload.
void StartAndEndWorkers(const TApi& api, uint32_t sim, uint32_t slot, int cycle) {
  api.SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 100000);  // real time: Wine keeps up
  InterlockedExchange(&gStreamedBytes, 0);
  Check(api.ContinuousStart(slot, 512, 2, 0, ContinuousCallback) == 0, "continuous acquisition started", cycle);
  for (int waited = 0; InterlockedCompareExchange(&gStreamedBytes, 0, 0) < 2048 && waited < 10000; waited += 10)
    Sleep(10);
  Check(InterlockedCompareExchange(&gStreamedBytes, 0, 0) >= 2048, "buffers reached the callback", cycle);
  uint32_t status = 0xFFFFFFFF;
  Check(api.ContinuousEnd(slot, &status) == 0 && status == 0, "continuous acquisition ended", cycle);
  Check(api.StartPulseWidth(slot) == 0, "pulse-width monitor started", cycle);
  Check(api.StopPulseWidth(slot) == 0, "pulse-width monitor stopped", cycle);
}

void RunCycle(const char* path, TScenario scenario, int cycle) {
  const wchar_t* kModule = L"travix.dll";
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    Check(false, "LoadLibrary", cycle);
    return;
  }
  TApi api{};
  Check(BindAll(module, api), "every export found", cycle);
  api.SimReset();
  const bool cyusb = scenario == TScenario::CyUsbRequests || scenario == TScenario::CallerThreadLivesOn;
  uint32_t sim = 0;
  Check(api.SimAttach(cyusb ? 0x8001 : 0x8040, cyusb ? TRAVIX_SIM_PATH_CYUSB : TRAVIX_SIM_PATH_WINUSB,
                      0x5100 + cycle, "unload", &sim) == 0,
        "simulated device attached", cycle);
  uint32_t slot = OnlySlot(api);
  Check(slot != 0xFFFFFFFF, "the device found", cycle);
  uint8_t eeprom[64];
  uint32_t size = sizeof eeprom;
  Check(api.CustomEEPROMRead(slot, 0, &size, eeprom) == 0, "EEPROM read", cycle);
  if (scenario == TScenario::CallerThreadLivesOn) {
    // The device stays open and attached: the unload closes and drops what is left.
    TCaller caller{&api, slot};
    caller.Start();
    Check(caller.Result == 0, "EEPROM read on another thread", cycle);
    FreeLibrary(module);
  } else if (scenario == TScenario::RunningAcquisition) {
    uint32_t left = 0;
    api.ADC_BulkPoll(slot, &left);  // reads the capabilities
    api.SimSetInWait(sim, 1500);    // the worker's read waits 1.5 s for samples, then fails
    Check(api.ADC_BulkAcquire(slot, sizeof gSamples, gSamples) == 0, "acquisition started", cycle);
    FreeLibrary(module);
    // The worker still runs the DLL's code: its reference keeps the module mapped.
    Check(GetModuleHandleW(kModule) != nullptr, "module kept while the worker runs", cycle);
  } else {
    if (scenario == TScenario::WorkersEnded) StartAndEndWorkers(api, sim, slot, cycle);
    Check(api.CloseDevice(slot) == 0, "device closed", cycle);
    api.SimReset();
    FreeLibrary(module);
  }
  Check(UnmappedWithin(kModule, 30000), "module unmapped after FreeLibrary", cycle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: travix_load_unload PATH\\travix.dll\n");
    return 2;
  }
  const char* path = argv[1];

  // Loading does none of the load work: the slot mutexes (one per slot) appear with the first
  // call, not with LoadLibrary; and no thread is made before it.
  TCounts before = Counts();
  HMODULE module = LoadLibraryA(path);
  Check(module != nullptr, "first LoadLibrary", 0);
  TCounts loaded = Counts();
  Check(loaded.Threads == before.Threads, "LoadLibrary alone makes no thread", 0);
  TApi api{};
  if (module && BindAll(module, api)) {
    api.GetDevices();
    Check(HandleCount() >= loaded.Handles + 32, "the first call made the slot mutexes", 0);
    FreeLibrary(module);
  }
  Check(UnmappedWithin(L"travix.dll", 1000), "module unmapped after the first FreeLibrary", 0);

  // A bare load and unload leaves nothing, the C and C++ runtime's own records included.
  const std::vector<USHORT> bareBefore = HandleValues();
  constexpr int kBare = 3;
  const size_t bareHeap = HeapInUse();
  for (int i = 0; i < kBare; ++i) FreeLibrary(LoadLibraryA(path));
  const size_t bareHeapAfter = HeapInUse();
  const std::vector<USHORT> bareAfter = HandleValues();
  if (bareAfter != bareBefore) {
    std::printf("  a bare load and unload left: %s\n", NewHandles(bareBefore, bareAfter).c_str());
    Check(false, "handles back after a bare load and unload", 0);
  }
  if (bareHeapAfter != bareHeap) {
    std::printf("  %d bare loads and unloads left %lld bytes on the heap\n", kBare,
                (long long)bareHeapAfter - (long long)bareHeap);
    Check(false, "heap back after a bare load and unload", 0);
  }

  // One cycle of each kind settles what the process keeps once (e.g. WinUSB.dll loaded);
  // from then on every cycle ends where it started: same threads, same handles.
  const TScenario scenarios[] = {TScenario::CyUsbRequests, TScenario::WinUsbRequests,
                                 TScenario::RunningAcquisition, TScenario::CallerThreadLivesOn,
                                 TScenario::WorkersEnded};
  constexpr int kScenarios = sizeof scenarios / sizeof scenarios[0];
  for (TScenario scenario : scenarios) RunCycle(path, scenario, 0);
  Sleep(200);  // the last worker ends
  TCounts baseline = Counts();
  Check(baseline.Handles > 0, "the handles can be counted", 0);
  std::printf("baseline: %lu threads, %lu handles\n", (unsigned long)baseline.Threads,
              (unsigned long)baseline.Handles);
  constexpr int kRounds = 5;
  const size_t heapBefore = HeapInUse();
  for (int round = 1; round <= kRounds; ++round) {
    for (TScenario scenario : scenarios) {
      const std::vector<USHORT> handlesBefore = HandleValues();
      const size_t heapStart = HeapInUse();
      RunCycle(path, scenario, round);
      TCounts now = CountsBackTo(baseline);
      if (const size_t heapEnd = HeapInUse(); heapEnd != heapStart) {
        std::printf("  after %s: %lld bytes left on the heap\n", Name(scenario),
                    (long long)heapEnd - (long long)heapStart);
        Check(false, "heap back to where the cycle began", round);
      }
      Check(now.Threads == baseline.Threads, "threads back to the baseline", round);
      if (now.Handles != baseline.Handles) {
        std::printf("  after %s: %lu handles (expected %lu); new: %s\n", Name(scenario),
                    (unsigned long)now.Handles, (unsigned long)baseline.Handles,
                    NewHandles(handlesBefore, HandleValues()).c_str());
        Check(false, "handles back to the baseline", round);
        baseline.Handles = now.Handles;  // one report per cycle that leaves some
      }
    }
  }
  std::printf("C runtime heap in use: %zu bytes before the rounds, %zu after\n", heapBefore, HeapInUse());
  std::printf("%s: %d load/unload cycles, %d failure(s)\n", gFailures ? "FAILED" : "passed",
              2 + kBare + kScenarios * (kRounds + 1), gFailures);
  return gFailures ? 1 : 0;
}
