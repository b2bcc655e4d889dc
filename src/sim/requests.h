// The device side of a transfer: control requests are dispatched through a table from
// (request type class, request code) to a handler, so each family adds its firmware as
// entries (request_table.cpp); bulk transfers go to the device's pipes. Handlers run with
// the device's mutex held and return 0 or the Win32 code the transfer ends with (31, a stall,
// for a request the firmware refuses).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "usbhost/usbhost.h"
#include "sim/sim_device.h"
#include "os/thread/mutex.h"

namespace travix::sim {

struct TControlRequest {
  usbhost::WINUSB_SETUP_PACKET Setup;
  // The data stage. OUT: the Setup.Length bytes sent. IN: room for the answer, Setup.Length
  // bytes or fewer when a short reply is injected; the handler sets Transferred.
  uint8_t* Data;
  uint32_t Length;
  uint32_t Transferred;

  bool bIn() const { return (Setup.RequestType & 0x80) != 0; }
};

// A handler's answer for a request that another handler of the same code serves (a shared
// code's families each claim their own value, index or data patterns).
constexpr uint32_t kNotThisHandler = 0xFFFFFFFEu;

using TRequestHandler = uint32_t (*)(TSimDevice& device, TControlRequest& request);

enum TRequestClass : uint8_t { rcStandard = 0, rcClass = 1, rcVendor = 2 };

struct TRequestEntry {
  TRequestClass Class;
  uint8_t Request;
  TRequestHandler Handler;
};

// Answers an IN request with these bytes, cut to the room there is.
uint32_t Answer(TControlRequest& request, const void* bytes, uint32_t size);

uint32_t DispatchControl(TSimDevice& device, TControlRequest& request);
// `lock` holds the device's Mutex; an IN read waiting for data lets it go meanwhile. A read
// ends with 995 once *cancelled (the handle's close) is set.
uint32_t DispatchBulk(TSimDevice& device, uint8_t pipeId, uint8_t* data, uint32_t length, uint32_t* transferred,
                      std::unique_lock<TMutex>& lock, const std::atomic<bool>* cancelled);

}  // namespace travix::sim
