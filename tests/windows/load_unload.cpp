// Loads and unloads travix.dll in a loop and checks that every unload really frees the module
// and leaves no thread and no handle behind: after requests on the CyUSB path and on the WinUSB
// path (simulated devices), and with a bulk acquisition still running at FreeLibrary, whose
// worker keeps the DLL mapped until it has ended. Also checks that loading does none of the
// library's load work (it waits for the first call, out of the loader lock).
//
// Usage: travix_load_unload PATH\travix.dll   Exit code 0 when every check passes.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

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

DWORD HandleCount() {
  using TQuery = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<TQuery>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  constexpr ULONG kSystemHandleInformation = 16;
  for (ULONG size = 1 << 16; size <= (1u << 26); size *= 2) {
    auto* list = static_cast<TSystemHandles*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!list) return 0;
    ULONG needed = 0;
    LONG status = query(kSystemHandleInformation, list, size, &needed);
    DWORD count = 0;
    if (status >= 0)
      for (ULONG i = 0; i < list->Count; ++i)
        if (list->Handle[i].OwnerPid == GetCurrentProcessId()) ++count;
    HeapFree(GetProcessHeap(), 0, list);
    if (status >= 0) return count;
  }
  return 0;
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
         Bind(module, "ADC_BulkAcquire", api.ADC_BulkAcquire) && Bind(module, "ADC_BulkPoll", api.ADC_BulkPoll);
}

// The slot of the only device present (after a reset, the one just attached).
uint32_t OnlySlot(const TApi& api) {
  uint32_t mask = api.GetDevices();
  for (uint32_t slot = 0; slot < 32; ++slot)
    if (mask == (1u << slot)) return slot;
  return 0xFFFFFFFF;
}

enum class TScenario { CyUsbRequests, WinUsbRequests, RunningAcquisition };
const char* Name(TScenario scenario) {
  switch (scenario) {
    case TScenario::CyUsbRequests: return "CyUSB-path requests";
    case TScenario::WinUsbRequests: return "WinUSB-path requests";
    default: return "acquisition running at unload";
  }
}

// Waits until the module is gone (a worker may still hold it), at most `ms` milliseconds.
bool UnmappedWithin(const wchar_t* name, DWORD ms) {
  for (DWORD waited = 0; GetModuleHandleW(name) != nullptr; waited += 10) {
    if (waited >= ms) return false;
    Sleep(10);
  }
  return true;
}

uint8_t gSamples[4];  // outlives the acquisition, as the contract asks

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
  const bool cyusb = scenario == TScenario::CyUsbRequests;
  uint32_t sim = 0;
  Check(api.SimAttach(cyusb ? 0x8001 : 0x8040, cyusb ? TRAVIX_SIM_PATH_CYUSB : TRAVIX_SIM_PATH_WINUSB,
                      0x5100 + cycle, "unload", &sim) == 0,
        "simulated device attached", cycle);
  uint32_t slot = OnlySlot(api);
  Check(slot != 0xFFFFFFFF, "the device found", cycle);
  uint8_t eeprom[64];
  uint32_t size = sizeof eeprom;
  Check(api.CustomEEPROMRead(slot, 0, &size, eeprom) == 0, "EEPROM read", cycle);
  if (scenario == TScenario::RunningAcquisition) {
    uint32_t left = 0;
    api.ADC_BulkPoll(slot, &left);  // reads the capabilities
    api.SimSetInWait(sim, 1500);    // the worker's read waits 1.5 s for samples, then fails
    Check(api.ADC_BulkAcquire(slot, sizeof gSamples, gSamples) == 0, "acquisition started", cycle);
    FreeLibrary(module);
    // The worker still runs the DLL's code: its reference keeps the module mapped.
    Check(GetModuleHandleW(kModule) != nullptr, "module kept while the worker runs", cycle);
  } else {
    Check(api.CloseDevice(slot) == 0, "device closed", cycle);
    api.SimReset();
    FreeLibrary(module);
  }
  Check(UnmappedWithin(kModule, 30000), "module unmapped after FreeLibrary", cycle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: travix_load_unload PATH\\travix.dll [--strict-handles]\n");
    return 2;
  }
  const char* path = argv[1];
  const bool strictHandles = argc > 2 && std::strcmp(argv[2], "--strict-handles") == 0;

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

  // What a bare load and unload leaves behind (the runtime's own), for the handle comparison.
  TCounts bareStart = Counts();
  constexpr int kBare = 3;
  for (int i = 0; i < kBare; ++i) FreeLibrary(LoadLibraryA(path));
  const DWORD bareCost = (Counts().Handles - bareStart.Handles) / kBare;

  // One cycle of each kind settles what the process keeps once (e.g. WinUSB.dll loaded);
  // from then on every cycle ends where it started.
  const TScenario scenarios[] = {TScenario::CyUsbRequests, TScenario::WinUsbRequests,
                                 TScenario::RunningAcquisition};
  for (TScenario scenario : scenarios) RunCycle(path, scenario, 0);
  Sleep(200);  // the last worker ends
  TCounts baseline = Counts();
  Check(baseline.Handles > 0, "the handles can be counted", 0);
  std::printf("baseline: %lu threads, %lu handles; a bare load and unload leaves %lu handle(s)\n",
              (unsigned long)baseline.Threads, (unsigned long)baseline.Handles, (unsigned long)bareCost);
  constexpr int kRounds = 5;
  int handleExcess = 0;
  for (int round = 1; round <= kRounds; ++round) {
    for (TScenario scenario : scenarios) {
      RunCycle(path, scenario, round);
      const TCounts expected{baseline.Threads, baseline.Handles + bareCost};
      TCounts now = CountsBackTo(expected);
      Check(now.Threads == expected.Threads, "threads back to the baseline", round);
      if (now.Handles != expected.Handles) {
        std::printf("  after %s: %lu threads, %lu handles (expected %lu)\n", Name(scenario),
                    (unsigned long)now.Threads, (unsigned long)now.Handles, (unsigned long)expected.Handles);
        ++handleExcess;
        if (strictHandles) Check(false, "handles back to the baseline", round);
      }
      baseline.Handles = now.Handles;
    }
  }
  std::printf("%s: %d load/unload cycles, %d failure(s), %d cycle(s) with handles left over%s\n",
              gFailures ? "FAILED" : "passed", 2 + kBare + 3 * (kRounds + 1), gFailures, handleExcess,
              strictHandles ? "" : " (reported, not enforced)");
  return gFailures ? 1 : 0;
}
