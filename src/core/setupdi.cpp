#include "core/setupdi.h"

#include <cstring>
#include <memory>

#include "usbhost/usbhost.h"

namespace travix {

// Named one by one: the library is compiled in batches of files, where a using-directive would
// reach the files after this one.
using usbhost::HDEVINFO;
using usbhost::SP_DEVICE_INTERFACE_DATA;
using usbhost::SP_DEVICE_INTERFACE_DETAIL_DATA_A;

// The path of one member, or false when its detail cannot be had.
static bool MemberPath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& member, std::string& path) {
  DWORD required = 0;
  usbhost::SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &required, nullptr);
  if (required < sizeof(DWORD)) return false;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[required]());
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bytes.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!usbhost::SetupDiGetDeviceInterfaceDetailA(set, &member, detail, required, nullptr, nullptr)) return false;
  // The bytes behind the size field, cut at the first zero.
  const char* text = reinterpret_cast<const char*>(bytes.get() + sizeof(DWORD));
  size_t room = required - sizeof(DWORD);
  path.assign(text, strnlen(text, room));
  return true;
}

std::vector<std::string> EnumInterfacePaths(const GUID& interfaceClass) {
  std::vector<std::string> paths;
  HDEVINFO set = usbhost::SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr,
                                      TRAVIX_DIGCF_PRESENT | TRAVIX_DIGCF_DEVICEINTERFACE);
  if (!set || set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA member{};
  member.cbSize = sizeof(member);
  for (DWORD index = 0; usbhost::SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &member); ++index) {
    std::string path;
    if (MemberPath(set, member, path)) paths.push_back(std::move(path));
  }
  usbhost::SetupDiDestroyDeviceInfoList(set);
  return paths;
}

}  // namespace travix
