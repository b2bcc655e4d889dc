// The SetupAPI wrapper: the device paths of one interface class.
#pragma once

#include <string>
#include <vector>

#include "os/win32.h"

namespace travix {

// The paths of the present interfaces of a class, in SetupAPI's member order; empty when the
// class cannot be listed.
std::vector<std::string> EnumInterfacePaths(const GUID& interfaceClass);

}  // namespace travix
