// The digital ports: output latches (0x10), line reads (0x11), direction and tristate
// configuration (0x12 in its two forms, 0x13, 0x1F) and the 16-bit word space (0x50).
#include <cstring>

#include "sim/products.h"
#include "sim/dio/dio_sim.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

// The library's capability table is the one list of what each product has.
TDioShape ShapeOf(uint16_t productId) {
  const TFirmwareProduct product = FirmwareProduct(productId);
  TDioShape shape;
  shape.Ports = product.DioPorts;
  shape.ConfigBits = product.DioConfigBits ? product.DioConfigBits : product.DioPorts;
  shape.Tristates = product.Tristates;
  shape.bStream = product.bDioStream;
  shape.bSpi = product.bSpi;
  shape.bDacStream = product.bDacDioStream;
  return shape;
}

bool BitOf(const std::vector<uint8_t>& mask, uint32_t bit) { return mask[bit / 8] >> (bit % 8) & 1; }

// Control bit k of n covers an equal share of the lines: with one bit per port it is port k,
// with one bit per line line k, with a single bit every line.
bool ControlBitFor(const std::vector<uint8_t>& mask, uint32_t bits, uint32_t line, uint32_t lines) {
  if (bits == 0) return false;
  return BitOf(mask, static_cast<uint32_t>(uint64_t{line} * bits / lines));
}

// Applies value under mask: only the mask's set bits change.
void ApplyMasked(std::vector<uint8_t>& target, const uint8_t* mask, const uint8_t* values) {
  for (size_t i = 0; i < target.size(); ++i)
    target[i] = static_cast<uint8_t>((target[i] & ~mask[i]) | (values[i] & mask[i]));
}

bool IsPlainOut(const TControlRequest& request) { return !request.bIn() && request.Setup.Value == 0; }

uint32_t ConfigureForm(TDioState& dio, TControlRequest& request, bool bPerBitTristates) {
  const TDioShape& shape = dio.Shape;
  uint32_t third = bPerBitTristates ? shape.TristateBytes() : shape.DirectionBytes();
  if (request.Length != shape.Ports + shape.DirectionBytes() + third) return ERROR_GEN_FAILURE;
  const uint8_t* data = request.Data;
  std::memcpy(dio.Outputs.data(), data, shape.Ports);
  std::memcpy(dio.Direction.data(), data + shape.Ports, shape.DirectionBytes());
  if (bPerBitTristates)
    std::memcpy(dio.Tristate.data(), data + shape.Ports + shape.DirectionBytes(), third);
  else
    std::fill(dio.Tristate.begin(), dio.Tristate.end(), request.Setup.Value ? 0xFF : 0x00);
  return 0;
}

}  // namespace

TDioState& DioOf(TSimDevice& device) {
  TDioState& dio = device.Dio;
  if (dio.bShaped) return dio;
  dio.Shape = ShapeOf(device.ProductId);
  dio.Outputs.assign(dio.Shape.Ports, 0);
  dio.Inputs.assign(dio.Shape.Ports, 0);
  dio.Direction.assign(dio.Shape.DirectionBytes(), 0);
  dio.Tristate.assign(dio.Shape.TristateBytes(), 0);
  dio.Extended.LatchRecord.assign(3 * dio.Shape.Ports, 0);
  dio.bShaped = true;
  return dio;
}

std::vector<uint8_t> DioLineState(TSimDevice& device) {
  TDioState& dio = DioOf(device);
  const TDioShape& shape = dio.Shape;
  std::vector<uint8_t> lines(dio.Inputs);
  uint32_t count = 8 * shape.Ports;
  for (uint32_t line = 0; line < count; ++line) {
    bool bDriven = ControlBitFor(dio.Direction, shape.ConfigBits, line, count) &&
                   !ControlBitFor(dio.Tristate, shape.Tristates, line, count);
    if (!bDriven) continue;
    uint8_t bit = static_cast<uint8_t>(1u << (line % 8));
    lines[line / 8] = static_cast<uint8_t>((lines[line / 8] & ~bit) | (dio.Outputs[line / 8] & bit));
  }
  return lines;
}

namespace firmware {

uint32_t DioWrite(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  if (!IsPlainOut(request) || request.Setup.Index != 0 || dio.Shape.Ports == 0 ||
      request.Length != dio.Shape.Ports)
    return ERROR_GEN_FAILURE;
  std::memcpy(dio.Outputs.data(), request.Data, dio.Shape.Ports);
  return 0;
}

uint32_t DioRead(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  if (!request.bIn() || request.Setup.Value != 0 || request.Setup.Index != 0) return kNotThisHandler;
  if (dio.Shape.Ports == 0) return ERROR_GEN_FAILURE;
  std::vector<uint8_t> lines = DioLineState(device);
  return Answer(request, lines.data(), static_cast<uint32_t>(lines.size()));
}

// Index 0: port data, direction, then the single tristate flag's padding (value: the flag);
// index = ports: port data, direction, per-bit tristate mask.
uint32_t DioConfigure(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  if (request.bIn() || dio.Shape.Ports == 0) return ERROR_GEN_FAILURE;
  if (request.Setup.Index == 0) return ConfigureForm(dio, request, false);
  if (request.Setup.Index == dio.Shape.Ports && request.Setup.Value == 0 && dio.Shape.Tristates > 0)
    return ConfigureForm(dio, request, true);
  return ERROR_GEN_FAILURE;
}

uint32_t DioConfigurationQuery(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  if (!request.bIn() || request.Setup.Value != 0 || request.Setup.Index != dio.Shape.Ports ||
      dio.Shape.Tristates == 0)
    return ERROR_GEN_FAILURE;
  std::vector<uint8_t> reply(dio.Direction);
  reply.insert(reply.end(), dio.Tristate.begin(), dio.Tristate.end());
  return Answer(request, reply.data(), static_cast<uint32_t>(reply.size()));
}

// Three groups, each its mask then its values: direction, port data, tristate.
uint32_t DioConfigureMasked(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  const TDioShape& shape = dio.Shape;
  uint32_t direction = shape.DirectionBytes(), tristate = shape.TristateBytes();
  if (!IsPlainOut(request) || request.Setup.Index != 0 || shape.Ports == 0 || shape.Tristates == 0 ||
      request.Length != 2 * (direction + shape.Ports + tristate))
    return ERROR_GEN_FAILURE;
  const uint8_t* group = request.Data;
  ApplyMasked(dio.Direction, group, group + direction);
  group += 2 * direction;
  ApplyMasked(dio.Outputs, group, group + shape.Ports);
  group += 2 * shape.Ports;
  ApplyMasked(dio.Tristate, group, group + tristate);
  return 0;
}

// The address is index:value; words are little-endian.
uint32_t DioWord(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  if (request.Setup.Length != 2) return ERROR_GEN_FAILURE;
  uint32_t address = uint32_t{request.Setup.Index} << 16 | request.Setup.Value;
  if (request.bIn()) {
    auto found = dio.Words.find(address);
    uint16_t word = found == dio.Words.end() ? 0 : found->second;
    const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    return Answer(request, bytes, sizeof bytes);
  }
  dio.Words[address] = static_cast<uint16_t>(request.Data[0] | request.Data[1] << 8);
  return 0;
}

}  // namespace firmware

}  // namespace travix::sim
