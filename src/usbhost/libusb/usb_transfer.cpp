/*
 * Turns libusb's asynchronous transfers into blocking control and bulk calls. A request is filled
 * in, passed to Submit, which lists it as in flight, and then to Wait, which handles events until
 * OnComplete has set its flag and takes it off the list. Long bulk reads are split into chunks
 * queued ahead, so the pipe has a buffer waiting while an earlier chunk is collected. A transfer
 * must have been waited for before its TPending is freed.
 */
#include "usbhost/libusb/usb_transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "usbhost/libusb/usb_errors.h"
#include "usbhost/libusb/usb_session.h"

namespace travix::libusb {

namespace {

// Control transfers only: the bulk ones pass 0, which libusb takes as no time limit.
constexpr unsigned kControlTimeoutMs = 5000;
constexpr ULONG kReadChunk = 64 * 1024;
constexpr size_t kReadsInFlight = 4;

void LIBUSB_CALL OnComplete(libusb_transfer* transfer) {
  auto* pending = static_cast<TPending*>(transfer->user_data);
  TUsbSession::Instance().Counters().Completions.fetch_add(1, std::memory_order_relaxed);
  // Last: once it is seen, the waiter may free the transfer.
  std::atomic_ref<int>(pending->Completed).store(1, std::memory_order_release);
}

DWORD Submit(TUsbHandle& handle, TPending& pending) {
  TOpenDevice& device = *handle.Device;
  pending.Transfer->callback = OnComplete;
  pending.Transfer->user_data = &pending;
  // Held over the checks, the submit and the listing. MarkGone sets bGone before CancelInFlight
  // takes this lock, so a transfer racing with an unplug is either refused here or found in the
  // list and cancelled.
  std::lock_guard lock(device.Mutex);
  if (handle.bCancelled.load()) return ERROR_OPERATION_ABORTED;
  if (device.bGone.load()) return ERROR_DEVICE_NOT_CONNECTED;
  int result = libusb_submit_transfer(pending.Transfer);
  if (result == LIBUSB_ERROR_NO_DEVICE) device.bGone.store(true);
  if (result != 0) return Win32FromLibusb(result);
  pending.Owner = &handle;
  device.InFlight.push_back(&pending);
  return 0;
}

// Only for a transfer Submit accepted: for another, nothing would set Completed and the wait would
// not end.
DWORD Wait(TUsbHandle& handle, TPending& pending) {
  TUsbSession::Instance().WaitFor(pending.Completed);
  TOpenDevice& device = *handle.Device;
  std::lock_guard lock(device.Mutex);
  // Off the list before the caller frees it, or a later cancel would reach a freed transfer.
  std::erase(device.InFlight, &pending);
  libusb_transfer_status status = pending.Transfer->status;
  if (status == LIBUSB_TRANSFER_NO_DEVICE) device.bGone.store(true);
  // Data that arrived in full stays a success even if the device has left since.
  return Win32FromTransferStatus(status, status != LIBUSB_TRANSFER_COMPLETED && device.bGone.load());
}

void CancelOne(TOpenDevice& device, TPending& pending) {
  std::lock_guard lock(device.Mutex);
  if (std::find(device.InFlight.begin(), device.InFlight.end(), &pending) != device.InFlight.end())
    libusb_cancel_transfer(pending.Transfer);
}

// The byte count is set whatever the result, so a failed transfer still reports what it moved.
DWORD SingleBulk(TUsbHandle& handle, UCHAR endpoint, UCHAR* buffer, ULONG length, ULONG* transferred) {
  TPending pending;
  libusb_fill_bulk_transfer(pending.Transfer, handle.Device->Handle, endpoint, buffer, static_cast<int>(length),
                            nullptr, nullptr, 0);
  DWORD result = Submit(handle, pending);
  if (result == 0) result = Wait(handle, pending);
  *transferred = static_cast<ULONG>(pending.Transfer->actual_length);
  return result;
}

// Chunks of one read, submitted ahead of the one being waited for.
class TChunkedRead {
 public:
  // Rounds up: 150000 bytes make 3 chunks, two of 65536 and a last one of 18928.
  TChunkedRead(TUsbHandle& handle, UCHAR endpoint, UCHAR* buffer, ULONG length)
      : Handle(handle), Endpoint(endpoint), Buffer(buffer), Length(length),
        Chunks((length + kReadChunk - 1) / kReadChunk) {}

  DWORD Run(ULONG* transferred) {
    for (size_t i = 0; i < Chunks.size(); ++i) {
      // Keeps up to four chunks queued: at chunk 0 it submits 0 to 3, at chunk 1 it adds 4.
      if (!bStopped) SubmitAhead(i);
      // An empty slot is where a submit failed or the read stopped. Chunks before it are waited
      // for even after a stop, since libusb may still be writing to their part of the buffer.
      if (!Chunks[i]) break;
      Collect(i);
    }
    *transferred = Received;
    return Result;
  }

 private:
  ULONG ChunkLength(size_t i) const { return std::min<ULONG>(kReadChunk, Length - static_cast<ULONG>(i) * kReadChunk); }

  void SubmitAhead(size_t current) {
    for (; Submitted < Chunks.size() && Submitted < current + kReadsInFlight; ++Submitted) {
      auto pending = std::make_unique<TPending>();
      libusb_fill_bulk_transfer(pending->Transfer, Handle.Device->Handle, Endpoint, Buffer + Submitted * kReadChunk,
                                static_cast<int>(ChunkLength(Submitted)), nullptr, nullptr, 0);
      if (DWORD result = Submit(Handle, *pending); result != 0) {
        Stop(result);
        return;
      }
      // Moves only the pointer: libusb's user_data and the in-flight list hold the TPending's
      // address.
      Chunks[Submitted] = std::move(pending);
    }
  }

  // Moves chunk i's bytes up behind those before it; a short or failed chunk ends the read
  // and cancels the chunks after it, whose bytes (if any came) are kept all the same.
  void Collect(size_t i) {
    DWORD result = Wait(Handle, *Chunks[i]);
    auto actual = static_cast<ULONG>(Chunks[i]->Transfer->actual_length);
    // If chunk 0 brought 1000 bytes and chunk 1 brought 500 before its cancel, those 500 move from
    // offset 65536 to 1000, and Received becomes 1500.
    std::memmove(Buffer + Received, Buffer + i * kReadChunk, actual);
    Received += actual;
    if (bStopped) {
      // Other results after a stop are dropped, as they mostly come from the read's own cancels.
      if (Handle.Device->bGone.load() && Result == 0) Result = ERROR_DEVICE_NOT_CONNECTED;
      return;
    }
    if (result != 0 || actual < ChunkLength(i)) {
      // A short chunk passes 0 here, so the read ends early but successfully.
      Stop(result);
      for (size_t later = i + 1; later < Submitted; ++later) CancelOne(*Handle.Device, *Chunks[later]);
    }
  }

  void Stop(DWORD result) {
    bStopped = true;
    // The first failure is the one reported.
    if (Result == 0) Result = result;
  }

  TUsbHandle& Handle;
  const UCHAR Endpoint;
  UCHAR* const Buffer;
  const ULONG Length;
  std::vector<std::unique_ptr<TPending>> Chunks;
  size_t Submitted = 0;
  ULONG Received = 0;
  DWORD Result = 0;
  bool bStopped = false;
};

}  // namespace

DWORD ControlSync(TUsbHandle& handle, const usbhost::WINUSB_SETUP_PACKET& setup, UCHAR* buffer, ULONG length,
                  ULONG* transferred) {
  *transferred = 0;
  // The smaller size wins: a 64-byte buffer with a setup.Length of 18 asks for 18 bytes.
  uint16_t stage = static_cast<uint16_t>(std::min<ULONG>(length, setup.Length));
  if (stage > 0 && !buffer) return ERROR_INVALID_PARAMETER;
  // libusb wants the 8-byte setup and the data in one block, so the data goes through this copy,
  // which must live until Wait returns.
  std::vector<unsigned char> packet(LIBUSB_CONTROL_SETUP_SIZE + stage);
  libusb_fill_control_setup(packet.data(), setup.RequestType, setup.Request, setup.Value, setup.Index, stage);
  bool bIn = (setup.RequestType & 0x80) != 0;
  if (!bIn && stage > 0) std::memcpy(packet.data() + LIBUSB_CONTROL_SETUP_SIZE, buffer, stage);
  TPending pending;
  libusb_fill_control_transfer(pending.Transfer, handle.Device->Handle, packet.data(), nullptr, nullptr,
                               kControlTimeoutMs);
  DWORD result = Submit(handle, pending);
  if (result == 0) result = Wait(handle, pending);
  // Unlike a bulk transfer, a failed control transfer reports 0 bytes and leaves the buffer
  // untouched.
  if (result != 0) return result;
  auto actual = static_cast<ULONG>(pending.Transfer->actual_length);
  if (bIn) std::memcpy(buffer, libusb_control_transfer_get_data(pending.Transfer), actual);
  *transferred = actual;
  return 0;
}

DWORD BulkSync(TUsbHandle& handle, UCHAR endpoint, UCHAR* buffer, ULONG length, ULONG* transferred) {
  *transferred = 0;
  if (length > 0 && !buffer) return ERROR_INVALID_PARAMETER;
  // Bit 0x80 marks an IN endpoint. Writes of any length go as one transfer, as do reads up to
  // 65536 bytes; a read of 65537 takes two chunks.
  if (!(endpoint & 0x80) || length <= kReadChunk) return SingleBulk(handle, endpoint, buffer, length, transferred);
  return TChunkedRead(handle, endpoint, buffer, length).Run(transferred);
}

}  // namespace travix::libusb
