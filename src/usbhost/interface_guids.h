// The device interface classes of the two driver paths and of devices waiting for firmware.
#pragma once

#include "os/win32.h"

namespace travix {

inline constexpr GUID CyUsbInterfaceGuid = {0xD52D27E3, 0xCF76, 0x25EB, {0x72, 0xEA, 0x59, 0x6F, 0x22, 0x34, 0xC0, 0xE1}};
inline constexpr GUID WinUsbInterfaceGuid = {0x88D87F5A, 0xEA16, 0x93FC, {0x21, 0x65, 0x39, 0xC9, 0x1C, 0x36, 0xC9, 0x6E}};
inline constexpr GUID LoaderInterfaceGuid = {0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};

inline bool SameGuid(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

}  // namespace travix
