// Every USB request of the library crosses the host, the simulated device and its request
// log: none of them may allocate on the way (capture on, small data stages).
#include <cstdlib>
#include <new>
#include <vector>

#include "sim/sim_client.h"
#include "sim/sim_direct.h"

namespace {
thread_local bool tCounting = false;
thread_local size_t tAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (tCounting) ++tAllocations;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// The whole family is replaced, nothrow forms included: a block the library makes with one form
// must be freed by the matching replacement, or AddressSanitizer sees mixed allocators.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (tCounting) ++tAllocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace travix::test {
namespace {

class TransferAllocationTest : public TSimHostTest {};

TEST_F(TransferAllocationTest, RequestsAllocateNothing) {
  uint32_t cyId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  uint32_t winId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  TSimClient cy(cyId);
  TSimClient win(winId);
  std::vector<uint8_t> descriptorRead = CyControlHeader(0x80, 6, 0x0100, 0, 18);
  descriptorRead.resize(CYUSB_HEADER_SIZE + 18);
  std::vector<uint8_t> eepromWrite = CyControlHeader(0x40, 0xA2, 0x1E00, 0, 4);
  eepromWrite.resize(CYUSB_HEADER_SIZE + 4);
  std::vector<uint8_t> bulkHeader = CyDataHeader(0x02);
  uint8_t data[18] = {};
  const WINUSB_SETUP_PACKET nameRead{0xC0, 6, 0x0302, 0, 18};
  const WINUSB_SETUP_PACKET eepromSetup{0x40, 0xA2, 0x1E00, 0, 4};

  auto requests = [&] {
    DWORD returned = 0;
    ULONG transferred = 0;
    uint32_t moved = 0;
    bool ok = DeviceIoControl(cy.File, IOCTL_CYUSB_CONTROL_TRANSFER, descriptorRead.data(), CYUSB_HEADER_SIZE + 18,
                              descriptorRead.data(), CYUSB_HEADER_SIZE + 18, &returned, nullptr) &&
              DeviceIoControl(cy.File, IOCTL_CYUSB_CONTROL_TRANSFER, eepromWrite.data(), CYUSB_HEADER_SIZE + 4,
                              eepromWrite.data(), CYUSB_HEADER_SIZE + 4, &returned, nullptr) &&
              DeviceIoControl(cy.File, IOCTL_CYUSB_DATA_TRANSFER, bulkHeader.data(), CYUSB_HEADER_SIZE, data, 8,
                              &returned, nullptr) &&
              WinUsb().ControlTransfer(win.Interface, nameRead, data, 18, &transferred, nullptr) &&
              WinUsb().ControlTransfer(win.Interface, eepromSetup, data, 4, &transferred, nullptr) &&
              WinUsb().WritePipe(win.Interface, 0x02, data, 8, &transferred, nullptr) &&
              sim::DirectControl(winId, eepromSetup, data, 4, &moved) == 0;
    return ok;
  };
  ASSERT_TRUE(requests());  // first use of a thread may set up thread-local state

  tCounting = true;
  bool ok = true;
  for (int i = 0; i < 100; ++i) ok = requests() && ok;
  tCounting = false;
  EXPECT_TRUE(ok);
  EXPECT_EQ(0u, tAllocations);
}

}  // namespace
}  // namespace travix::test
