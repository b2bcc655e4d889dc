/*
 * Lists simulated devices through the SetupDi calls and checks the paths, sizes and errors they
 * give. The order of calls is fixed: get a set for one interface class, enumerate its members by
 * index, ask for each member's detail twice (first for the size, then for the path), and destroy
 * the set. ClassPaths runs that whole sequence for the listing test, while the other tests look at
 * the path format, the buffer checks and the refused arguments one at a time.
 */
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "usbhost/interface_guids.h"
#include "sim/sim_client.h"

namespace travix::test {
namespace {

class SetupDiTest : public TSimHostTest {};

// The interface paths of a class, read the way the library reads them.
std::vector<std::string> ClassPaths(const GUID& interfaceClass) {
  std::vector<std::string> paths;
  // 0x12 combines DIGCF_PRESENT (0x02) and DIGCF_DEVICEINTERFACE (0x10).
  HDEVINFO set = SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr, 0x12);
  EXPECT_NE(INVALID_HANDLE_VALUE, set);
  SP_DEVICE_INTERFACE_DATA member{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
  // The index runs until the call returns FALSE, one past the last member, so an empty class gives
  // no paths.
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, i, &member); ++i) {
    DWORD needed = 0;
    // Meant to fail: with no buffer the call only reports how many bytes the detail needs.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &needed, nullptr));
    std::vector<char> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // The size of the fixed structure, not of the buffer, although the path runs on past the
    // structure's end.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &member, detail, needed, nullptr, nullptr));
    paths.emplace_back(buffer.data() + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
  }
  // Checked before the set is destroyed, since that call could replace the error which ended the
  // loop.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, GetLastError());
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  return paths;
}

// The WinUSB device is attached between the two CyUSB ones, so the CyUSB list must skip it and
// still keep the attach order.
TEST_F(SetupDiTest, ListsThePresentDevicesOfEachClassInAttachOrder) {
  uint32_t cy1 = AttachSim(0x8040, TRAVIX_SIM_PATH_CYUSB);
  uint32_t win = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  uint32_t cy2 = AttachSim(0x8002, TRAVIX_SIM_PATH_CYUSB);
  uint32_t loader = AttachSim(0x0040, TRAVIX_SIM_PATH_LOADER);

  EXPECT_EQ((std::vector{SimPath(cy1), SimPath(cy2)}), ClassPaths(CyUsbInterfaceGuid));
  EXPECT_EQ((std::vector{SimPath(win)}), ClassPaths(WinUsbInterfaceGuid));
  EXPECT_EQ((std::vector{SimPath(loader)}), ClassPaths(LoaderInterfaceGuid));

  // With the first device gone, the second moves up to index 0.
  ASSERT_EQ(0u, TRAVIX_SimDetach(cy1));
  EXPECT_EQ((std::vector{SimPath(cy2)}), ClassPaths(CyUsbInterfaceGuid));
}

// The path carries the product id as lower-case hex, so 0x80AB becomes pid_80ab, and the simulated
// device's id in decimal after travixsim.
TEST_F(SetupDiTest, PathsNameVendorProductInstanceAndClass) {
  struct TCase {
    uint32_t productId, driverPath;
    const char* format;
  } cases[] = {
      {0x8040, TRAVIX_SIM_PATH_CYUSB, "\\\\?\\usb#vid_1209&pid_8040#travixsim%u#{d52d27e3-cf76-25eb-72ea-596f2234c0e1}"},
      {0x80AB, TRAVIX_SIM_PATH_WINUSB, "\\\\?\\usb#vid_1209&pid_80ab#travixsim%u#{88d87f5a-ea16-93fc-2165-39c91c36c96e}"},
      {0x0040, TRAVIX_SIM_PATH_LOADER, "\\\\?\\usb#vid_1209&pid_0040#travixsim%u#{ae18aa60-7f6a-11d4-97dd-00010229b959}"},
  };
  for (const TCase& c : cases) {
    uint32_t simId = AttachSim(c.productId, c.driverPath);
    char expected[160];
    std::snprintf(expected, sizeof expected, c.format, simId);
    EXPECT_EQ(expected, SimPath(simId));
  }
}

TEST_F(SetupDiTest, DetailChecksItsBuffer) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  std::string path = SimPath(simId);
  HDEVINFO set = SetupDiGetClassDevsA(&CyUsbInterfaceGuid, nullptr, nullptr, 0x12);
  SP_DEVICE_INTERFACE_DATA member{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &CyUsbInterfaceGuid, 0, &member));
  EXPECT_TRUE(SameGuid(CyUsbInterfaceGuid, member.InterfaceClassGuid));

  DWORD needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &needed, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  // The 4-byte cbSize, the path and its terminating NUL: a 75-character path needs 4 + 75 + 1 = 80
  // bytes.
  EXPECT_EQ(4 + path.size() + 1, needed);

  // Larger than the size passed to the calls below, so a refusal comes from the stated size or
  // cbSize, not from the real storage.
  std::vector<char> buffer(needed + 8);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  // Not the structure's size, so the call is refused even though the buffer is large enough.
  detail->cbSize = 6;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &member, detail, needed, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_USER_BUFFER, GetLastError());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  // One byte short: the characters of the path would fit, but not its NUL.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &member, detail, needed - 1, nullptr, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &member, detail, needed, nullptr, nullptr));
  // The path starts right after the 4-byte cbSize.
  EXPECT_EQ(path, buffer.data() + 4);

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // The set is gone, so both enumerating it and destroying it a second time must fail with an
  // invalid handle.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &CyUsbInterfaceGuid, 0, &member));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(SetupDiTest, OnlyPresentInterfaceSetsAreSupported) {
  // 0x02 alone asks for present devices without the interface flag 0x10, which is refused.
  EXPECT_EQ(INVALID_HANDLE_VALUE, SetupDiGetClassDevsA(&CyUsbInterfaceGuid, nullptr, nullptr, 0x02));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  // The flags are right here, so the missing class alone causes the refusal.
  EXPECT_EQ(INVALID_HANDLE_VALUE, SetupDiGetClassDevsA(nullptr, nullptr, nullptr, 0x12));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
}  // namespace travix::test
