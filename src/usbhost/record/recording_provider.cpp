/*
 * Wraps a device provider so that each call passes through unchanged while transfers, opens,
 * closes and listings are recorded beside it. Open and WinUsbInitialize put the inner provider's
 * handle inside a TRecordedHandle; the other calls unwrap it before forwarding. A transfer method
 * creates a TRecordedTransfer before the inner call and completes it with the result afterwards.
 * Result codes and byte counts reach the caller as the inner provider gave them, whatever the
 * recording does with them.
 */
#include "usbhost/record/recording_provider.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "usbhost/cyusb_header.h"
#include "usbhost/record/device_notes.h"
#include "usbhost/record/transfer_events.h"

namespace travix::usbhost::record {

namespace {

// The wrapped provider's handle and the device number its transfers record under. The number
// is given on the first record: devices are numbered only while a recording runs, so a library
// that never records keeps no list of paths (nor leaves one behind at a DLL's unload).
struct TRecordedHandle : TProviderHandle {
  TRecordedHandle(TProviderHandle* handle, std::string path) : Inner(handle), Path(std::move(path)) {}
  TProviderHandle* Inner;
  // Kept for the handle's whole life, because the number may be needed long after the open, when a
  // recording starts later.
  const std::string Path;
  std::atomic<uint8_t> Device{0};
  // Threads may race here without harm: DeviceNumberOf returns the same number for the same path,
  // so both store the same value and relaxed order is enough. The result is 0 while nothing
  // records and no number was given earlier.
  uint8_t Number() {
    uint8_t number = Device.load(std::memory_order_relaxed);
    if (number == 0 && Recording()) {
      number = DeviceNumberOf(Path);
      Device.store(number, std::memory_order_relaxed);
    }
    return number;
  }
};

// The unchecked cast holds only for handles this provider made. The host keeps to that by sending
// each call to the provider that returned the handle.
TRecordedHandle* Of(TProviderHandle* handle) { return static_cast<TRecordedHandle*>(handle); }

TSetupPacket SetupOf(const WINUSB_SETUP_PACKET& setup) {
  return {setup.RequestType, setup.Request, setup.Value, setup.Index, setup.Length};
}

class TRecordingProvider final : public IDeviceProvider {
 public:
  explicit TRecordingProvider(IDeviceProvider* inner) : inner_(inner) {}

  void ListInterfacePaths(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    // The caller's vector may already hold another provider's paths; only those appended from here
    // on belong to this listing.
    size_t first = paths.size();
    inner_->ListInterfacePaths(interfaceClass, paths);
    if (!Recording()) return;
    NoteListing(inner_, interfaceClass, paths, first);
    // Other classes are listed into a vector of their own, so the caller sees only the class it
    // asked for. That is also why first is 0 for them.
    for (const GUID& other : OtherListedClasses(inner_, interfaceClass)) {
      std::vector<std::string> listed;
      inner_->ListInterfacePaths(other, listed);
      NoteListing(inner_, other, listed, 0);
    }
  }

  DWORD Open(const char* path, DWORD desiredAccess, DWORD shareMode, DWORD flags, TProviderHandle** handle) override {
    TProviderHandle* inner = nullptr;
    DWORD code = inner_->Open(path, desiredAccess, shareMode, flags, &inner);
    if (code == ERROR_FILE_NOT_FOUND) return code;  // another provider's path, or gone: the host asks on
    // Failed opens are noted as well: a sharing violation gives "open 32 ...". The number comes
    // from the path, since no handle exists yet.
    if (Recording()) PostNote(DeviceNumberOf(path), OpenNote(path, code));
    if (code != 0) return code;
    try {
      *handle = new TRecordedHandle(inner, path);
    } catch (...) {
      // The caller never receives the inner handle on this path, so it must be closed here or the
      // device would stay open.
      inner_->Close(inner);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
  }

  void Close(TProviderHandle* handle) override {
    TRecordedHandle* recorded = Of(handle);
    // Noted before the inner close and the delete, as the number is read from the handle that is
    // about to go.
    if (Recording()) PostNote(recorded->Number(), "close");
    inner_->Close(recorded->Inner);
    delete recorded;
  }

  void CancelTransfers(TProviderHandle* handle) override { inner_->CancelTransfers(Of(handle)->Inner); }

  DWORD Ioctl(TProviderHandle* file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
              DWORD* returned) override {
    TRecordedHandle* recorded = Of(file);
    // The header size is checked here because CyControl and CyData read the header without a check
    // of their own. Calls that are too short go to the inner provider, which decides their error
    // code.
    if (!Recording() || !in || inSize < CYUSB_HEADER_SIZE)
      return inner_->Ioctl(recorded->Inner, code, in, inSize, out, outSize, returned);
    if (code == IOCTL_CYUSB_CONTROL_TRANSFER) return CyControl(*recorded, in, inSize, out, outSize, returned);
    if (code == IOCTL_CYUSB_DATA_TRANSFER) return CyData(*recorded, in, inSize, out, outSize, returned);
    return inner_->Ioctl(recorded->Inner, code, in, inSize, out, outSize, returned);
  }

  // The interface handle takes over the file's path, so transfers through either one record under
  // the same device number. Closing one wrapper does not free the other.
  DWORD WinUsbInitialize(TProviderHandle* file, TProviderHandle** interfaceHandle) override {
    TRecordedHandle* recorded = Of(file);
    TProviderHandle* inner = nullptr;
    DWORD code = inner_->WinUsbInitialize(recorded->Inner, &inner);
    if (code != 0) return code;
    try {
      *interfaceHandle = new TRecordedHandle(inner, recorded->Path);
    } catch (...) {
      inner_->Close(inner);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
  }

  DWORD ControlTransfer(TProviderHandle* interfaceHandle, const WINUSB_SETUP_PACKET& setup, UCHAR* buffer,
                        ULONG length, ULONG* transferred) override {
    TRecordedHandle* recorded = Of(interfaceHandle);
    TRecordedTransfer transfer(recorded->Number(), SetupOf(setup), buffer);
    // A local count serves the record even when the caller passes a null transferred, and it stays
    // 0 if the inner call sets nothing. The same pattern recurs in the other transfer methods.
    ULONG moved = 0;
    DWORD code = inner_->ControlTransfer(recorded->Inner, setup, buffer, length, &moved);
    if (transferred) *transferred = moved;
    // The count is passed on failure too, since a cancelled transfer (995) can still have moved
    // bytes.
    transfer.Complete(code, moved, buffer);
    return code;
  }

  // The setup value holds the type in its high byte and the index in its low byte: type 3 with
  // index 2 gives 0x0302. 0x80 marks a device-to-host request, so there is no data to hand over
  // before the call.
  DWORD GetDescriptor(TProviderHandle* interfaceHandle, UCHAR type, UCHAR index, USHORT language, UCHAR* buffer,
                      ULONG length, ULONG* transferred) override {
    TRecordedHandle* recorded = Of(interfaceHandle);
    // The standard GET_DESCRIPTOR request WinUSB sends for it.
    TSetupPacket setup = {0x80, 6, uint16_t(type << 8 | index), language, uint16_t(length)};
    TRecordedTransfer transfer(recorded->Number(), setup, nullptr);
    ULONG moved = 0;
    DWORD code = inner_->GetDescriptor(recorded->Inner, type, index, language, buffer, length, &moved);
    if (transferred) *transferred = moved;
    transfer.Complete(code, moved, buffer);
    return code;
  }

  DWORD QueryInterfaceSettings(TProviderHandle* interfaceHandle, UCHAR alternateSetting,
                               USB_INTERFACE_DESCRIPTOR* descriptor) override {
    return inner_->QueryInterfaceSettings(Of(interfaceHandle)->Inner, alternateSetting, descriptor);
  }

  DWORD QueryPipe(TProviderHandle* interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                  WINUSB_PIPE_INFORMATION* pipe) override {
    return inner_->QueryPipe(Of(interfaceHandle)->Inner, alternateSetting, pipeIndex, pipe);
  }

  DWORD ReadPipe(TProviderHandle* interfaceHandle, UCHAR pipeId, UCHAR* buffer, ULONG length,
                 ULONG* transferred) override {
    TRecordedHandle* recorded = Of(interfaceHandle);
    // No buffer yet: before the read it holds nothing from the device. It is passed to Complete
    // instead, once moved tells how much of it is valid.
    TRecordedTransfer transfer(recorded->Number(), pipeId, length, nullptr);
    ULONG moved = 0;
    DWORD code = inner_->ReadPipe(recorded->Inner, pipeId, buffer, length, &moved);
    if (transferred) *transferred = moved;
    transfer.Complete(code, moved, buffer);
    return code;
  }

  DWORD WritePipe(TProviderHandle* interfaceHandle, UCHAR pipeId, const UCHAR* buffer, ULONG length,
                  ULONG* transferred) override {
    TRecordedHandle* recorded = Of(interfaceHandle);
    // The reverse of ReadPipe: the data is known at the start, so the completion carries only the
    // count.
    TRecordedTransfer transfer(recorded->Number(), pipeId, length, buffer);
    ULONG moved = 0;
    DWORD code = inner_->WritePipe(recorded->Inner, pipeId, buffer, length, &moved);
    if (transferred) *transferred = moved;
    transfer.Complete(code, moved, nullptr);
    return code;
  }

  // The abort itself leaves no record. The transfers it ends are completed by their own calls,
  // with the code those return.
  DWORD AbortPipe(TProviderHandle* handle, UCHAR pipeId) override {
    return inner_->AbortPipe(Of(handle)->Inner, pipeId);
  }

 private:
  // The 38-byte header carries the setup packet; the data stage follows it in both buffers.
  DWORD CyControl(TRecordedHandle& file, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    const uint8_t* header = static_cast<const uint8_t*>(in);
    TCyControlSetup cy = CyControlSetupOf(header);
    TRecordedTransfer transfer(file.Number(), {cy.RequestType, cy.Request, cy.Value, cy.Index, cy.Length},
                               header + CYUSB_HEADER_SIZE);
    DWORD got = 0;
    DWORD code = inner_->Ioctl(file.Inner, IOCTL_CYUSB_CONTROL_TRANSFER, in, inSize, out, outSize, &got);
    if (returned) *returned = got;
    // The driver's count includes the header: 56 returned bytes mean 18 of data. The comparison
    // keeps a count of 38 or less from wrapping around in the unsigned subtraction.
    uint32_t moved = got > CYUSB_HEADER_SIZE ? got - CYUSB_HEADER_SIZE : 0;
    // The data pointer is used only if the output buffer really spans the header and all moved
    // bytes. Otherwise the completion is recorded with 0 bytes, while the caller still gets the
    // inner count.
    const uint8_t* data = out && outSize >= CYUSB_HEADER_SIZE + moved ? static_cast<const uint8_t*>(out) + CYUSB_HEADER_SIZE : nullptr;
    transfer.Complete(code, data ? moved : 0, data);
    return code;
  }

  // The header names the pipe; the output buffer holds the data, both ways.
  DWORD CyData(TRecordedHandle& file, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // Byte 13 of the header is the endpoint address; the size check in Ioctl guarantees it is
    // there.
    uint8_t pipe = static_cast<const uint8_t*>(in)[13];
    const uint8_t* buffer = static_cast<const uint8_t*>(out);
    // The buffer is given both here and at completion, because the same one carries outgoing and
    // incoming data.
    TRecordedTransfer transfer(file.Number(), pipe, outSize, buffer);
    DWORD got = 0;
    DWORD code = inner_->Ioctl(file.Inner, IOCTL_CYUSB_DATA_TRANSFER, in, inSize, out, outSize, &got);
    if (returned) *returned = got;
    // A count beyond the output buffer is recorded as 0, so that the recorder never reads past its
    // end.
    transfer.Complete(code, got <= outSize ? got : 0, buffer);
    return code;
  }

  IDeviceProvider* inner_;
};

}  // namespace

IDeviceProvider* RecordingProvider(IDeviceProvider* inner) {
  // Alive as long as the process, as the providers it wraps, and like them in static storage:
  // nothing on the heap that a DLL's unload would leave behind. Providers() wraps at most two.
  alignas(TRecordingProvider) static unsigned char storage[2][sizeof(TRecordingProvider)];
  static std::atomic<size_t> used{0};
  // The atomic increment gives each call its own slot, even from two threads. A third call aborts
  // rather than write past the array.
  size_t slot = used.fetch_add(1);
  if (slot >= 2) std::abort();
  // Constructed in place and never destroyed, so the returned pointer stays valid through static
  // destruction, and callers must not delete it.
  return new (storage[slot]) TRecordingProvider(inner);
}

}  // namespace travix::usbhost::record
