/*
 * Carries a transfer through a simulated device and logs its outcome. A control call is packed
 * into a TTransfer, RunTransfer settles the result under the device's Mutex, and Deliver hands it
 * to the bulk or control handlers if nothing stopped it earlier. A replayed device branches off
 * before the lock and takes it only to append to the log.
 */
#include "sim/transfer.h"

#include <algorithm>
#include <cstring>

#include "sim/replay/replay_session.h"
#include "sim/requests.h"
#include "os/thread/mutex.h"

namespace travix::sim {

namespace {

// The lock is passed down because a bulk IN read has to release it while it waits for data.
uint32_t Deliver(TSimDevice& device, const TTransfer& transfer, uint32_t* moved, std::unique_lock<TMutex>& lock) {
  if (transfer.Kind == tkBulk)
    return DispatchBulk(device, transfer.PipeId, transfer.Data, transfer.Length, moved, lock, transfer.pCancelled);
  TControlRequest request{transfer.Setup, transfer.Data, transfer.Length, 0};
  // If the host asks for 64 bytes and the limit is 10, the handler sees a request for 10.
  if (request.bIn())
    request.Length = std::min(request.Length, device.Faults.ReplyLimit(transfer.Setup.RequestType, transfer.Setup.Request));
  uint32_t result = DispatchControl(device, request);
  *moved = request.bIn() ? request.Transferred : request.Length;
  return result;
}

}  // namespace

uint32_t RunTransfer(TSimDevice& device, const TTransfer& transfer, uint32_t* transferred) {
  TTravixSimTransfer record{};
  record.kind = transfer.Kind;
  if (transfer.Kind == tkControl) {
    record.requestType = transfer.Setup.RequestType;
    record.request = transfer.Setup.Request;
    record.value = transfer.Setup.Value;
    record.index = transfer.Setup.Index;
    record.length = transfer.Setup.Length;
  } else {
    record.pipeId = transfer.PipeId;
  }
  if (transfer.CyHeader) {
    record.cyHeaderValid = 1;
    std::memcpy(record.cyHeader, transfer.CyHeader, sizeof record.cyHeader);
  }
  record.threadId = GetCurrentThreadId();
  bool bIn = transfer.Kind == tkControl ? (transfer.Setup.RequestType & 0x80) != 0 : (transfer.PipeId & 0x80) != 0;
  if (device.Replay) {
    // Answered from the recording, outside the device's lock: other pipes go on while one waits.
    uint32_t result = ReplayTransfer(device, transfer, transferred);
    record.result = result;
    record.bytesTransferred = *transferred;
    std::lock_guard lock(device.Mutex);
    device.Log.Append(record, transfer.Data, transfer.Rejected ? 0 : bIn ? *transferred : transfer.Length);
    return result;
  }

  std::unique_lock lock(device.Mutex);
  bool bPlugged = !device.IsUnplugged();
  uint32_t moved = 0;
  uint32_t result = 0;
  // The order matters: a transfer that is refused, or that meets an unplugged device, does not use
  // up an injected failure.
  if (!bPlugged)
    result = ERROR_DEVICE_NOT_CONNECTED;
  else if (transfer.Rejected)
    result = transfer.Rejected;
  else if (!device.Faults.TakeFailure(&result))
    result = Deliver(device, transfer, &moved, lock);
  if (result != 0 && result != ERROR_OPERATION_ABORTED) moved = 0;  // a cancelled read keeps its bytes
  record.result = result;
  record.bytesTransferred = moved;
  // OUT: what was sent, whatever became of it; IN: what came back.
  uint32_t logged = transfer.Rejected ? 0 : bIn ? moved : transfer.Length;
  // A rejected transfer logs no data, since its buffer may be null or shorter than Length. A
  // 64-byte OUT that met an injected failure logs all 64 bytes with bytesTransferred 0.
  device.Log.Append(record, transfer.Data, logged);
  // Unplugging after the append lets the transfer that ends the countdown keep its own result and
  // log entry. Transfers that began on an unplugged device are not counted.
  if (bPlugged && device.Faults.CountTransfer()) device.Unplug();
  *transferred = moved;
  return result;
}

uint32_t AbortBulkPipe(TSimDevice& device, uint8_t pipeId) {
  if (!device.HasBulkEndpoint(pipeId)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device.Mutex);
  if (device.IsUnplugged()) return ERROR_DEVICE_NOT_CONNECTED;
  device.AbortPipe(pipeId);
  return 0;
}

uint32_t WinUsbControl(TSimDevice& device, const usbhost::WINUSB_SETUP_PACKET& setup, uint8_t* buffer,
                       uint32_t length, uint32_t* transferred) {
  TTransfer transfer;
  transfer.Setup = setup;
  transfer.Data = buffer;
  transfer.Length = setup.Length;
  // Marked instead of returned, so that the refusal still reaches the log: a setup length of 64
  // with a 32-byte buffer is recorded as failing with 87.
  if (setup.Length > length || (!buffer && setup.Length > 0)) transfer.Rejected = ERROR_INVALID_PARAMETER;
  return RunTransfer(device, transfer, transferred);
}

}  // namespace travix::sim
