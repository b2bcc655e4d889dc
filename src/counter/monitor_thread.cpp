#include "counter/monitor_thread.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "counter/counter.h"
#include "counter/counter_requests.h"

namespace travix {

namespace {

// After a failed read (the device gone, its slot closed) the thread waits this long before the
// next pass instead of spinning on reads that fail at once.
constexpr DWORD kPauseAfterFailureMs = 10;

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
bool TCtrMonitorThread::ReadCounters(std::vector<uint16_t>& target, std::vector<uint16_t>& reading) const {
  uint32_t slot = DI;
  if (PrepareCounters(slot) != 0 || ReadAllCounts(slot, reading) != 0) return false;
  std::copy_n(reading.begin(), std::min(target.size(), reading.size()), target.begin());
  return true;
}

void TCtrMonitorThread::Execute() {
  size_t n = MeasuredPulseWidth.size();
  std::vector<uint16_t> a(n), b(n), reading;
  ReadCounters(b, reading);
  for (bool intoA = true;; intoA = !intoA) {
    bool bRead = ReadCounters(intoA ? a : b, reading);
    WaitForSingleObject(hListMutex, INFINITE);
    for (size_t i = 0; i < n; ++i)
      if (a[i] == b[i]) MeasuredPulseWidth[i] = a[i];
    ReleaseMutex(hListMutex);
    if (Terminated()) break;
    if (!bRead) Sleep(kPauseAfterFailureMs);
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
