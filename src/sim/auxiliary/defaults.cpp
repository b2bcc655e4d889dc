// The power-on defaults sub-commands of request 0x3C; the others of that code are the digital
// family's. The commands that change the table run only with the write guard in the value field.
#include <cstring>

#include "protocol/defaults_commands.h"
#include "sim/dio/dio_sim.h"
#include "sim/firmware.h"
#include "sim/memory_areas.h"

namespace travix::sim::firmware {

namespace {

// What the device saves as its state: its digital outputs as driven.
void SaveState(TSimDevice& device) {
  TArea outputs = DioOutArea(device);
  device.Aux.DefaultsTable.assign(outputs.Bytes, outputs.Bytes ? outputs.Bytes + outputs.Size : outputs.Bytes);
}

uint32_t Change(TSimDevice& device, TControlRequest& request) {
  if (request.bIn() || request.Setup.Value != EXT_WRITE_GUARD) return ERROR_GEN_FAILURE;
  switch (request.Setup.Index) {
    case kDefaultsSaveState: SaveState(device); break;
    case kDefaultsRestoreFactory: device.Aux.DefaultsTable.clear(); break;  // the factory table is empty
    default:
      if (request.Length > kDefaultsTableMax) return ERROR_GEN_FAILURE;
      device.Aux.DefaultsTable.assign(request.Data, request.Data + request.Length);
  }
  return 0;
}

}  // namespace

uint32_t DefaultsCommand(TSimDevice& device, TControlRequest& request) {
  uint16_t subCommand = request.Setup.Index;
  if (subCommand != kDefaultsSaveState && subCommand != kDefaultsRestoreFactory && subCommand != kDefaultsReadTable &&
      subCommand != kDefaultsWriteTable)
    return kNotThisHandler;
  if (device.bWaitingForFirmware() || !HasExtendedCommands(device)) return ERROR_GEN_FAILURE;
  if (subCommand != kDefaultsReadTable) return Change(device, request);
  if (!request.bIn()) return ERROR_GEN_FAILURE;
  const std::vector<uint8_t>& table = device.Aux.DefaultsTable;
  return Answer(request, table.data(), uint32_t(table.size()));
}

}  // namespace travix::sim::firmware
