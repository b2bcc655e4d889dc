/*
 * Turns usbdevfs requests into transfers on a simulated device and hands the results back later,
 * as the kernel does. A submit copies the caller's data and queues the URB on its endpoint; the
 * worker there runs it and moves it to Done, from which a reap writes the outcome into the
 * caller's memory. Mutex guards the queues, Done and the two state flags, and is released while a
 * transfer runs, because a read may wait without limit. Discard and Unplug therefore reach a
 * running transfer through its atomic cancel flag and a wake-up of the device.
 */
#include "urb_device.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "sim/transfer.h"

namespace travix::test {

// One submitted URB, shared by its queue, the worker that runs it and whoever finishes it. Data is
// a private copy, so a running transfer does not touch the caller's buffer; Reap copies received
// bytes back.
struct TUrbDevice::TUrb {
  ~TUrb() {
    g_object_unref(Urb);
    if (Buffer) g_object_unref(Buffer);
  }
  UMockdevIoctlData* Urb = nullptr;     // the caller's usbdevfs_urb
  UMockdevIoctlData* Buffer = nullptr;  // its data buffer
  uint8_t Type = 0;
  uint8_t Endpoint = 0;
  std::vector<uint8_t> Data;  // control: setup + data stage
  int Status = 0;
  uint32_t Actual = 0;
  // Set under Mutex when the worker takes the URB. From then on Discard may only flag it, since
  // the worker will finish it.
  bool bStarted = false;
  // Atomic because Run and the transfer read it without holding Mutex.
  std::atomic<bool> bCancel{false};
};

namespace {

// How a kernel ends a URB the device failed.
int UrbStatus(uint32_t result) {
  switch (result) {
    case 0: return 0;
    // Linux ends a discarded URB with -ENOENT, which libusb takes as a cancellation and not as a
    // failure.
    case ERROR_OPERATION_ABORTED: return -ENOENT;
    case ERROR_DEVICE_NOT_CONNECTED: return -ESHUTDOWN;
    default: return -EPIPE;  // the device stalled
  }
}

// The first flag lets libusb send a large bulk transfer as one URB instead of splitting it. The
// second promises that finished URBs can still be reaped after an unplug, which HandleIoctl keeps
// by serving reaps before it looks at bGone.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

}  // namespace

TUrbDevice::TUrbDevice(sim::TDeviceRef device, const std::string& nodePath) : Device(std::move(device)), Node(nodePath) {
  std::lock_guard lock(Device->Mutex);
  Device->InWaitMs = INFINITE;  // a real device answers a read when it has data
}

// Unplug comes first so that waiting reads return; a worker still inside Run could not see bStop.
// The joins happen without Mutex, which each worker has to take again before it can leave its
// loop.
TUrbDevice::~TUrbDevice() {
  Unplug();
  {
    std::lock_guard lock(Mutex);
    bStop = true;
  }
  Queued.notify_all();
  for (auto& [address, endpoint] : Endpoints)
    if (endpoint.Worker.joinable()) endpoint.Worker.join();
}

// Flags the queued URBs first, so that those not yet started end without a transfer, then wakes
// the running ones with Mutex released. The URBs still pass through Done and can be reaped. A
// second call does nothing.
void TUrbDevice::Unplug() {
  {
    std::lock_guard lock(Mutex);
    if (bGone) return;
    bGone = true;
    for (auto& [address, endpoint] : Endpoints)
      for (auto& urb : endpoint.Urbs) urb->bCancel.store(true);
  }
  Device->Unplug();  // wakes the reads in progress; they end with 1167 → -ESHUTDOWN
}

bool TUrbDevice::HandleIoctl(UMockdevIoctlClient* client) {
  gulong request = umockdev_ioctl_client_get_request(client);
  // Neither form waits here: an empty Done is answered at once, so umockdev's thread is not held
  // up.
  if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
    Reap(client);
    return true;
  }
  {
    std::lock_guard lock(Mutex);
    if (bGone) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return true;
    }
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      GError* error = nullptr;
      UMockdevIoctlData* value =
          umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(uint32_t), &error);
      if (!value) return false;
      std::memcpy(value->data, &kCapabilities, sizeof kCapabilities);
      g_object_unref(value);
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_SUBMITURB: Submit(client); return true;
    case USBDEVFS_DISCARDURB: Discard(client); return true;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET: umockdev_ioctl_client_complete(client, 0, 0); return true;
    default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return true;  // e.g. no kernel driver to ask
  }
}

// Success here only means that the URB is queued; how the transfer went is told by a later reap.
void TUrbDevice::Submit(UMockdevIoctlClient* client) {
  GError* error = nullptr;
  auto urb = std::make_shared<TUrb>();
  urb->Urb = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb), &error);
  if (!urb->Urb) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  const auto* request = reinterpret_cast<const usbdevfs_urb*>(urb->Urb->data);
  urb->Type = request->type;
  urb->Endpoint = request->endpoint;
  if (request->buffer_length > 0) {
    urb->Buffer = umockdev_ioctl_data_resolve(urb->Urb, offsetof(usbdevfs_urb, buffer), request->buffer_length, &error);
    if (!urb->Buffer) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    urb->Data.assign(urb->Buffer->data, urb->Buffer->data + request->buffer_length);
  }
  // A control URB needs its 8 setup bytes, which Run reads without a further check. Apart from
  // that only bulk URBs on an endpoint the device has are taken; interrupt and isochronous ones
  // get EINVAL.
  bool bKnown = request->type == USBDEVFS_URB_TYPE_CONTROL
                    ? urb->Data.size() >= 8
                    : request->type == USBDEVFS_URB_TYPE_BULK && Device->HasBulkEndpoint(request->endpoint);
  if (!bKnown) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  // Control URBs share queue 0. A bulk key keeps the direction bit, so 0x02 and 0x82 have separate
  // workers.
  uint8_t key = request->type == USBDEVFS_URB_TYPE_CONTROL ? 0 : request->endpoint;
  {
    std::lock_guard lock(Mutex);
    // The worker keeps this reference for its whole life. That holds because a std::map does not
    // move its elements when others are added, and no endpoint is erased.
    TEndpoint& endpoint = Endpoints[key];
    endpoint.Urbs.push_back(urb);
    if (!endpoint.Worker.joinable()) endpoint.Worker = std::thread([this, &endpoint] { Work(endpoint); });
  }
  Queued.notify_all();
  umockdev_ioctl_client_complete(client, 0, 0);
}

void TUrbDevice::Work(TEndpoint& endpoint) {
  std::unique_lock lock(Mutex);
  for (;;) {
    Queued.wait(lock, [&] { return bStop || !endpoint.Urbs.empty(); });
    if (bStop) return;
    // The URB stays at the front while it runs so that Discard can find it. Discard erases only
    // URBs that have not started and Submit adds at the back, so the later pop_front removes this
    // same one.
    std::shared_ptr<TUrb> urb = endpoint.Urbs.front();
    urb->bStarted = true;
    lock.unlock();
    Run(*urb);
    lock.lock();
    endpoint.Urbs.pop_front();
    Finish(std::move(urb));
  }
}

void TUrbDevice::Run(TUrb& urb) {
  sim::TTransfer transfer;
  if (urb.Type == USBDEVFS_URB_TYPE_CONTROL) {
    const uint8_t* setup = urb.Data.data();
    // The 16-bit setup fields are little-endian: bytes 0x40, 0x01 at offset 6 give a length of
    // 0x0140, or 320.
    transfer.Setup = {setup[0], setup[1], static_cast<USHORT>(setup[2] | setup[3] << 8),
                      static_cast<USHORT>(setup[4] | setup[5] << 8), static_cast<USHORT>(setup[6] | setup[7] << 8)};
    transfer.Data = urb.Data.data() + 8;
    // The data stage is held to the room behind the setup bytes, even if the setup asks for more.
    transfer.Length = std::min<uint32_t>(transfer.Setup.Length, static_cast<uint32_t>(urb.Data.size() - 8));
  } else {
    transfer.Kind = sim::tkBulk;
    transfer.PipeId = urb.Endpoint;
    transfer.Data = urb.Data.data();
    transfer.Length = static_cast<uint32_t>(urb.Data.size());
    transfer.pCancelled = &urb.bCancel;
  }
  uint32_t moved = 0;
  uint32_t result = urb.bCancel.load() ? ERROR_OPERATION_ABORTED : sim::RunTransfer(*Device, transfer, &moved);
  // An unplug also sets the cancel flags, so an abort on a device that has gone is reported as the
  // unplug, not as a discard.
  if (result == ERROR_OPERATION_ABORTED && Device->IsUnplugged()) result = ERROR_DEVICE_NOT_CONNECTED;
  urb.Status = UrbStatus(result);
  // A discarded URB reports what it had received, as the kernel does.
  urb.Actual = result == 0 || result == ERROR_OPERATION_ABORTED ? moved : 0;
}

void TUrbDevice::Finish(std::shared_ptr<TUrb> urb) {
  // The node changes state only when Done goes from empty to filled, so this test must come before
  // the push.
  if (Done.empty()) Node.SetReady(true);
  Done.push_back(std::move(urb));
}

// Done must not be empty. Taking the last URB makes the node not ready again.
std::shared_ptr<TUrbDevice::TUrb> TUrbDevice::TakeDone() {
  std::shared_ptr<TUrb> urb = std::move(Done.front());
  Done.pop_front();
  if (Done.empty()) Node.SetReady(false);
  return urb;
}

void TUrbDevice::Reap(UMockdevIoctlClient* client) {
  std::shared_ptr<TUrb> urb;
  {
    std::lock_guard lock(Mutex);
    if (Done.empty()) {
      // After an unplug, ENODEV appears only once Done has been emptied; before one, an empty
      // queue is just EAGAIN.
      umockdev_ioctl_client_complete(client, -1, bGone ? ENODEV : EAGAIN);
      return;
    }
    urb = TakeDone();
  }
  auto* reply = reinterpret_cast<usbdevfs_urb*>(urb->Urb->data);
  reply->status = urb->Status;
  reply->actual_length = static_cast<int>(urb->Actual);
  // Bit 0x80 marks device-to-host: in the first setup byte for control, in the endpoint address
  // for bulk. Only then are bytes copied back, and only as many as arrived.
  bool bIn = urb->Type == USBDEVFS_URB_TYPE_CONTROL ? (urb->Data[0] & 0x80) != 0 : (urb->Endpoint & 0x80) != 0;
  size_t offset = urb->Type == USBDEVFS_URB_TYPE_CONTROL ? 8 : 0;
  if (bIn && urb->Buffer && urb->Actual > 0) std::memcpy(urb->Buffer->data + offset, urb->Data.data() + offset, urb->Actual);
  GError* error = nullptr;
  UMockdevIoctlData* pointer =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), &error);
  // The caller gets the address of its own URB, by which it recognises the finished transfer.
  if (!pointer || !umockdev_ioctl_data_set_ptr(pointer, 0, urb->Urb)) {
    if (pointer) g_object_unref(pointer);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  g_object_unref(pointer);
  umockdev_ioctl_client_complete(client, 0, 0);
}

void TUrbDevice::Discard(UMockdevIoctlClient* client) {
  // The ioctl's argument is the address of the caller's URB. It is only compared with the
  // addresses of queued URBs, not followed.
  gulong address = *reinterpret_cast<const gulong*>(umockdev_ioctl_client_get_arg(client)->data);
  bool bFound = false;
  bool bRunning = false;
  {
    std::lock_guard lock(Mutex);
    for (auto& [key, endpoint] : Endpoints) {
      auto it = std::find_if(endpoint.Urbs.begin(), endpoint.Urbs.end(),
                             [&](const std::shared_ptr<TUrb>& urb) { return urb->Urb->client_addr == address; });
      if (it == endpoint.Urbs.end()) continue;
      bFound = true;
      (*it)->bCancel.store(true);
      bRunning = (*it)->bStarted;
      if (!bRunning) {
        (*it)->Status = -ENOENT;
        // No worker has taken this URB, so it is finished here. Finish receives its own shared
        // pointer before the erase makes the iterator invalid.
        Finish(*it);
        endpoint.Urbs.erase(it);
      }
      break;
    }
  }
  // A URB already done is not found, as the kernel reports it.
  umockdev_ioctl_client_complete(client, bFound ? 0 : -1, bFound ? 0 : EINVAL);
  if (bRunning) {
    std::lock_guard lock(Device->Mutex);  // a read between its check and its wait sees the flag
    Device->WakeReaders();
  }
}

}  // namespace travix::test
