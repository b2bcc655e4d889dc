#include "families/counter/monitor_thread.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "families/counter/counter.h"
#include "families/counter/counter_requests.h"

namespace travix {

namespace {

// After a failed read (the device gone, its slot closed) the thread waits this long before the
// next pass instead of spinning on reads that fail at once.
constexpr DWORD kPauseAfterFailureMs = 10;

// The device is gone for good: removed (1617), its slot closed or emptied (2), or unplugged as
// a CyUSB control read reports it (1167). Nothing the monitor reads from that slot can be its
// device's again, so it ends instead of polling the slot for ever.
bool DeviceGone(uint32_t code) {
  return code == ERROR_DEVICE_REMOVED || code == ERROR_FILE_NOT_FOUND || code == ERROR_DEVICE_NOT_CONNECTED;
}

}  // namespace

TCtrMonitorThread::TCtrMonitorThread(uint32_t deviceIndex, uint32_t records)
    : DI(deviceIndex), MeasuredPulseWidth(records, 0) {
  hListMutex = CreateMutexW(nullptr, FALSE, nullptr);
  if (!hListMutex) throw std::runtime_error("TCtrMonitorThread: no mutex");
}

TCtrMonitorThread::~TCtrMonitorThread() {
  Terminate();
  WaitFor();
  CloseHandle(hListMutex);
}

// Reads every counter; on success the first target.size() readings go to target, which is
// otherwise left as it was.
uint32_t TCtrMonitorThread::ReadCounters(std::vector<uint16_t>& target, std::vector<uint16_t>& reading) const {
  uint32_t slot = DI;
  uint32_t code = PrepareCounters(slot);
  if (code == 0) code = ReadAllCounts(slot, reading);
  if (code) return code;
  std::copy_n(reading.begin(), std::min(target.size(), reading.size()), target.begin());
  return 0;
}

void TCtrMonitorThread::Execute() {
  size_t n = MeasuredPulseWidth.size();
  std::vector<uint16_t> a(n), b(n), reading;
  if (DeviceGone(ReadCounters(b, reading))) return;
  for (bool intoA = true;; intoA = !intoA) {
    uint32_t code = ReadCounters(intoA ? a : b, reading);
    WaitForSingleObject(hListMutex, INFINITE);
    for (size_t i = 0; i < n; ++i)
      if (a[i] == b[i]) MeasuredPulseWidth[i] = a[i];
    ReleaseMutex(hListMutex);
    if (Terminated() || DeviceGone(code)) break;
    if (code) Sleep(kPauseAfterFailureMs);
  }
}

uint32_t TCtrMonitorThread::TakeRecord(uint32_t flat, uint16_t& value) {
  if (flat >= MeasuredPulseWidth.size()) return ERROR_INVALID_ADDRESS;
  WaitForSingleObject(hListMutex, INFINITE);
  value = std::exchange(MeasuredPulseWidth[flat], uint16_t{0});
  ReleaseMutex(hListMutex);
  return value ? 0 : ERROR_NO_DATA_DETECTED;
}

}  // namespace travix
