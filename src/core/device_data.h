// The per-device record and the device table.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/owned_ptr.h"
#include "base/relaxed.h"
#include "base/shared_owned.h"
#include "os/win32.h"
#include "os/thread/mutex.h"

namespace travix {

constexpr uint32_t DEVICE_SLOT_COUNT = 32;
constexpr uint32_t DEVICE_INDEX_FIRST = 0xFFFFFFFE;
constexpr uint32_t DEVICE_INDEX_ONLY = 0xFFFFFFFD;
constexpr uint32_t DEVICE_NO_PID = 0xFFFFFFFF;
constexpr uint32_t DEFAULT_STREAMING_BLOCK_SIZE = 0x7C00;

// Worker and state types of the families; the record only holds them.
class TDACWorker;
class TCtrMonitorThread;
class TADCWorker;
class TADCContAcqWorker;
class TADCContBufWorker;
struct TRingAcqData;
struct TBlockQueue;

// One thread's way to the device: its own file handle on the CyUSB path, the shared WinUSB
// interface handle (thread id 0) on the WinUSB path.
struct THandleEntry {
  DWORD ThreadID;
  HANDLE hDevice;
};

// The slot flags are read by any thread without a lock, so they are atomics (one byte each).
struct TDeviceData {
  std::atomic<bool> bOpen{false};           // capabilities read since the slot was last filled
  std::atomic<bool> bDeviceWasHere{false};  // the device vanished in use; slot held until closed
  std::atomic<bool> bGotHandle{false};      // the slot holds an open, present device
  HANDLE hHandleTableMutex = nullptr;       // guards HandleTable
  std::vector<THandleEntry> HandleTable;
  uintptr_t ExpandFromOldHandle = 0;
  HANDLE hWinUSBFile = nullptr;  // WinUSB path: the device file; 0 on the CyUSB path
  // Ours: on the WinUSB path, the handle of HandleTable's one entry once a request has used it,
  // so requests find it without the table's mutex; cleared (under the mutex) before the table is.
  std::atomic<HANDLE> hSharedInterface{nullptr};
  // Ours: counts the times HandleTable was emptied, so a thread may remember its CyUSB handle
  // and trust it while the count stands (changed under the mutex, before handles are closed).
  std::atomic<uint32_t> HandleGeneration{0};
  std::atomic<bool> bCyUSB{false};  // read by every transfer; set when the slot is filled
  std::string DevPath;  // interface path of a CyUSB-path device
  TRelaxed<uint32_t> DIOBytes{0};
  TRelaxed<uint32_t> DIOConfigBits{0};
  std::vector<uint8_t> LastDIOData;  // image of the digital outputs last written
  // Ours: guards LastDIOData's bytes, which a refill zeroes while a write of another thread may
  // be changing or sending them.
  TMutex DIOImageLock;
  TRelaxed<uint32_t> Counters{0};
  TRelaxed<uint32_t> Tristates{0};
  TRelaxed<bool> bGateSelectable{false};
  TRelaxed<double> RootClock{0.0};
  uint16_t LastEventCount = 0;
  TRelaxed<uint32_t> PID{0};
  uint16_t CtrDivisor = 0;
  TRelaxed<bool> bGetName{false};
  TRelaxed<uint32_t> ConfigBytes{0};
  TRelaxed<uint32_t> ImmDACs{0};
  TRelaxed<uint32_t> ImmADCs{0};
  TRelaxed<bool> bDACBoardRange{false};
  TRelaxed<bool> bDACChannelCal{false};
  TRelaxed<bool> bDACStream{false};
  TRelaxed<bool> bDACDIOStream{false};
  TRelaxed<int32_t> DACsUsed{0};
  std::atomic<bool> bDACOpen{false};
  std::atomic<bool> bDACClosing{false};
  std::atomic<bool> bDACAborting{false};
  std::atomic<bool> bDACStarted{false};
  std::vector<std::string> DACData;
  HANDLE hDACDataMutex = nullptr;
  HANDLE hDACDataSem = nullptr;
  std::string PendingDACData;
  TOwnedPtr<TDACWorker> WorkerThread;
  TOwnedPtr<TCtrMonitorThread> CtrMonitorThread;
  TRelaxed<bool> bADCBulk{false};
  TRelaxed<uint32_t> ADCChannels{0};
  TRelaxed<uint32_t> ADCMUXChannels{0};
  // The ADC stream objects. Read and replaced only under StreamLock; whoever frees one takes it
  // out of the slot under the lock first and frees it (joining its threads) after letting go,
  // since those threads may call what takes the lock. The ring is shared: ADC_ReadData keeps
  // its own reference while it waits, so an end or a refill never frees it under a reader.
  TOwnedPtr<TADCWorker> ADCWorker;
  TOwnedPtr<TADCContAcqWorker> ADCContAcqWorker;
  TOwnedPtr<TADCContBufWorker> ADCContBufWorker;
  TSharedOwned<TRingAcqData> pRingAcqData;
  // The last block-queue acquisition's queue: it stays after the end, so the blocks left in it
  // can still be taken, until the next start replaces it.
  TSharedOwned<TBlockQueue> pBlockQueue;
  mutable TMutex StreamLock;
  // A scan holds the analog input for its whole run (adc::TScanHold): scans of the slot take
  // turns on ScanLock (ScanDepth counts one thread's nested holds, under it), and
  // bScanRunning, read and written under StreamLock, makes every acquisition start refuse.
  TRecursiveMutex ScanLock;
  int ScanDepth = 0;
  bool bScanRunning = false;
  TRelaxed<uint8_t> RangeShift{0};
  std::vector<uint8_t> FastITConfig;
  std::vector<uint8_t> FastITBakConfig;
  std::vector<uint8_t> ZRT_FastConfig;
  std::vector<uint8_t> ZRT_FastBakConfig;
  TRelaxed<bool> bDIOStream{false};
  std::atomic<bool> bDIOOpen{false};
  bool bDIORead = false;
  uint32_t StreamingBlockSize = 0;
  TRelaxed<bool> bDIODebounce{false};
  TRelaxed<bool> bDIOSPI{false};
  TRelaxed<bool> bSetCustomClocks{false};
  TRelaxed<uint32_t> WDGBytes{0};
  TRelaxed<bool> bClearFIFO{false};
  TRelaxed<int32_t> FlashSectors{0};
  std::atomic<bool> bFirmware20{false};

  // Ours: serialises the first capability read of a fill, so two threads that meet a fresh slot
  // at once never write the capability fields together.
  TMutex CapsLock;
};

extern TDeviceData DeviceTable[DEVICE_SLOT_COUNT];

}  // namespace travix
