// A test client of simulated devices that talks to them the way the library does: through the
// usb host, opening the device path and sending CyUSB ioctls with hand-built headers, or the
// WinUSB functions bound through LoadLibraryW/GetProcAddress.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "usbhost/provider.h"
#include "usbhost/usbhost.h"
#include "support/sim_log.h"
#include "travix/travix_sim.h"

namespace travix::test {

using namespace travix::usbhost;

// The outcome of a call: 0, the last error, or kFailedWithoutCode for FALSE with last error 0.
struct TOutcome {
  DWORD Code = 0;
  std::vector<uint8_t> Data;  // IN: the bytes received
  // Counted without the CyUSB header on both driver paths, so tests can compare it directly.
  DWORD Bytes = 0;            // bytes of the data stage moved
};

// Call it straight after the failed call, before anything else can change the last error. Mapping
// 0 to kFailedWithoutCode keeps a failure from looking like Code 0, which means success.
inline DWORD LastCode() {
  DWORD error = GetLastError();
  return error == 0 ? kFailedWithoutCode : error;
}

// The types come from the WinUSB header's own declarations, so the signatures can't drift from it.
// decltype does not evaluate its operand, so naming the functions here does not require linking
// them.
struct TWinUsbApi {
  decltype(&WinUsb_Initialize) Initialize;
  decltype(&WinUsb_Free) Free;
  decltype(&WinUsb_ControlTransfer) ControlTransfer;
  decltype(&WinUsb_GetDescriptor) GetDescriptor;
  decltype(&WinUsb_QueryInterfaceSettings) QueryInterfaceSettings;
  decltype(&WinUsb_QueryPipe) QueryPipe;
  decltype(&WinUsb_WritePipe) WritePipe;
  decltype(&WinUsb_ReadPipe) ReadPipe;
};

inline const TWinUsbApi& WinUsb() {
  // Bound once, on first use, and shared by all later callers; C++ makes this initialization
  // thread-safe. A binding failure is therefore reported in whichever test comes here first.
  static const TWinUsbApi api = [] {
    HMODULE module = travix::usbhost::LoadLibraryW(L"WinUSB.dll");
    EXPECT_NE(nullptr, module);
    auto bind = [&](auto& fn, const char* name) {
      // Through void (*)(): the one function pointer type every other one may be cast from quietly.
      auto proc = reinterpret_cast<void (*)()>(travix::usbhost::GetProcAddress(module, name));
      // Since fn is a reference, decltype(fn) is a reference type, and it must be stripped to get
      // the pointer type to cast to. A function that isn't found leaves a null pointer, reported
      // by name.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(proc);
      EXPECT_NE(nullptr, reinterpret_cast<void*>(fn)) << name;
    };
    TWinUsbApi made{};
    bind(made.Initialize, "WinUsb_Initialize");
    bind(made.Free, "WinUsb_Free");
    bind(made.ControlTransfer, "WinUsb_ControlTransfer");
    bind(made.GetDescriptor, "WinUsb_GetDescriptor");
    bind(made.QueryInterfaceSettings, "WinUsb_QueryInterfaceSettings");
    bind(made.QueryPipe, "WinUsb_QueryPipe");
    bind(made.WritePipe, "WinUsb_WritePipe");
    bind(made.ReadPipe, "WinUsb_ReadPipe");
    return made;
  }();
  return api;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A test therefore
// runs on after a failed attach, with an ID that belongs to no device.
inline uint32_t AttachSim(uint32_t productId, uint32_t driverPath, uint64_t serial = 0, const char* name = "") {
  uint32_t simId = 0;
  EXPECT_EQ(0u, TRAVIX_SimAttach(productId, driverPath, serial, name, &simId));
  return simId;
}

inline std::string SimPath(uint32_t simId) {
  char path[256];
  uint32_t size = sizeof path;
  EXPECT_EQ(0u, TRAVIX_SimDevicePath(simId, path, &size));
  return path;
}

// The default share mode lets a second client open the same device while the first still has it
// open.
inline HANDLE OpenPath(const std::string& path, DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

// The CyUSB control header as the library builds it.
inline std::vector<uint8_t> CyControlHeader(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                            uint16_t length) {
  // The vector starts zeroed, so every field not set below is sent as 0.
  std::vector<uint8_t> header(CYUSB_HEADER_SIZE);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    // Stores the low byte first: put(2, 0x1E04, 2) writes 0x04 at offset 2 and 0x1E at offset 3.
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  header[0] = requestType;
  header[1] = request;
  put(2, value, 2);
  put(4, index, 2);
  put(6, length, 2);
  put(8, 42, 4);
  // These two fields say where the data stage starts, right behind the header, and how long it is.
  // Control lays out its buffer to match, so the two must change together. The length is also in
  // the 16-bit field at offset 6.
  put(30, CYUSB_HEADER_SIZE, 4);
  put(34, length, 4);
  return header;
}

// Only the pipe is filled in. The data travels in a separate buffer whose size is given to
// DeviceIoControl, so the header needs no offset or length.
inline std::vector<uint8_t> CyDataHeader(uint8_t pipeId) {
  std::vector<uint8_t> header(CYUSB_HEADER_SIZE);
  header[13] = pipeId;
  return header;
}

// One open device on its own driver path.
class TSimClient {
 public:
  explicit TSimClient(uint32_t simId) : Path(SimPath(simId)) {
    File = OpenPath(Path);
    EXPECT_NE(INVALID_HANDLE_VALUE, File) << GetLastError();
    char text[256];
    uint32_t size = sizeof text;
    TRAVIX_SimDevicePath(simId, text, &size);
    // The device path itself shows which driver the device sits on. Without this text in it,
    // transfers go out as CyUSB ioctls and Interface stays null.
    bWinUsb = std::string(text).find("88d87f5a") != std::string::npos;
    if (bWinUsb) {
      EXPECT_TRUE(WinUsb().Initialize(File, &Interface));
    }
  }
  ~TSimClient() {
    // The interface was made from the file handle, so it is freed first. The checks cover a
    // constructor that failed to open one or the other.
    if (Interface) WinUsb().Free(Interface);
    if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
  }
  // A copy would free the same handles a second time.
  TSimClient(const TSimClient&) = delete;
  TSimClient& operator=(const TSimClient&) = delete;

  // A control transfer; for OUT requests `data` is sent, for IN `length` bytes are asked for.
  TOutcome Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                   const std::vector<uint8_t>& data = {}) {
    TOutcome outcome;
    bool bIn = requestType & 0x80;
    // The top bit of the request type is the USB direction bit. For OUT the length argument is
    // ignored and tests pass 0; the data must stay within 65,535 bytes to fit the 16-bit field.
    if (!bIn) length = static_cast<uint16_t>(data.size());
    if (bWinUsb) {
      std::vector<uint8_t> buffer = bIn ? std::vector<uint8_t>(length) : data;
      WINUSB_SETUP_PACKET setup{requestType, request, value, index, length};
      ULONG transferred = 0;
      if (!WinUsb().ControlTransfer(Interface, setup, buffer.data(), length, &transferred, nullptr))
        outcome.Code = LastCode();
      outcome.Bytes = transferred;
      if (bIn && outcome.Code == 0) outcome.Data.assign(buffer.begin(), buffer.begin() + transferred);
      return outcome;
    }
    // One buffer serves as both input and output of the ioctl: the header, then the data stage,
    // sent for OUT or filled by the device for IN.
    std::vector<uint8_t> buffer = CyControlHeader(requestType, request, value, index, length);
    buffer.resize(CYUSB_HEADER_SIZE + length);
    if (!bIn) std::copy(data.begin(), data.end(), buffer.begin() + CYUSB_HEADER_SIZE);
    DWORD returned = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!DeviceIoControl(File, IOCTL_CYUSB_CONTROL_TRANSFER, buffer.data(), size, buffer.data(), size, &returned,
                         nullptr))
      outcome.Code = LastCode();
    if (outcome.Code == 0) {
      EXPECT_GE(returned, CYUSB_HEADER_SIZE);
      // The returned count includes the header, so an eight-byte answer comes back as
      // CYUSB_HEADER_SIZE + 8 and gives Bytes = 8.
      outcome.Bytes = returned - CYUSB_HEADER_SIZE;
      if (bIn) outcome.Data.assign(buffer.begin() + CYUSB_HEADER_SIZE, buffer.begin() + returned);
    }
    return outcome;
  }

  // The top bit of the pipe ID gives the direction: 0x02 writes, 0x86 reads. For a read, only the
  // size of the buffer matters, as the room offered, and Data receives just the part that was
  // filled.
  TOutcome Bulk(uint8_t pipeId, std::vector<uint8_t> buffer) {
    TOutcome outcome;
    bool bIn = pipeId & 0x80;
    DWORD moved = 0;
    BOOL ok;
    if (bWinUsb) {
      ULONG transferred = 0;
      ok = bIn ? WinUsb().ReadPipe(Interface, pipeId, buffer.data(), static_cast<ULONG>(buffer.size()), &transferred,
                                   nullptr)
               : WinUsb().WritePipe(Interface, pipeId, buffer.data(), static_cast<ULONG>(buffer.size()),
                                    &transferred, nullptr);
      moved = transferred;
    } else {
      // The header and the data are separate buffers here, so the count covers the data alone and
      // nothing is subtracted, unlike in Control.
      std::vector<uint8_t> header = CyDataHeader(pipeId);
      ok = DeviceIoControl(File, IOCTL_CYUSB_DATA_TRANSFER, header.data(), CYUSB_HEADER_SIZE, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &moved, nullptr);
    }
    if (!ok) outcome.Code = LastCode();
    outcome.Bytes = moved;
    if (bIn && ok) outcome.Data.assign(buffer.begin(), buffer.begin() + moved);
    return outcome;
  }

  std::string Path;
  HANDLE File = INVALID_HANDLE_VALUE;
  WINUSB_INTERFACE_HANDLE Interface = nullptr;
  bool bWinUsb = false;
};

// Every test starts and ends with no simulated device and the WinUSB path available.
class TSimHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRAVIX_SimReset();
    TRAVIX_SimSetWinUsbAvailable(1);
  }
  // Clients declared in a test's body are destroyed before this runs, so their handles are closed
  // before the reset removes the devices.
  void TearDown() override { SetUp(); }
};

}  // namespace travix::test
