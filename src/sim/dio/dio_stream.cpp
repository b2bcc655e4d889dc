// The digital stream: start for output (0xBB) or input (0xBC), the two oscillators (0xBD) and
// the input samples on bulk IN 0x86. These codes are shared with the analog families, so only
// the exact stream forms on products with a digital stream are claimed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "sim/dio/dio_sim.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

constexpr uint8_t kInputPipe = 0x86;
// One flag byte and two 2-byte oscillator words.
constexpr uint32_t kClockBlockSize = 5;

// Input samples with no wait: the stream's pattern, or counting samples.
class TDioInput : public TInSource {
 public:
  uint32_t Read(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t, uint64_t*) override {
    TDioStreamState& stream = DioOf(device).Stream;
    // A pattern takes precedence over counting. The empty case must be settled here, since Replay
    // divides by the pattern's size.
    if (stream.Pattern.empty()) return stream.bCounting ? Count(stream, data, length) : 0;
    return Replay(stream, data, length);
  }

 private:
  // Position counts bytes, not samples, and lasts across calls, so a read of odd length may split
  // a sample and the next read goes on with its high byte. Position 512 gives the low byte of
  // sample 256, 0x00, and 513 its high byte, 0x01. After 65535 the samples start again at 0.
  static uint32_t Count(TDioStreamState& stream, uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i, ++stream.Position) {
      uint64_t sample = stream.Position / 2;
      data[i] = static_cast<uint8_t>(stream.Position % 2 ? sample >> 8 : sample);
    }
    return length;
  }

  // Copies up to the pattern's end, then wraps. With 4 bytes, Position 3 and length 6, the pieces
  // are 1, 4 and 1 and Position ends at 9; without repeat the loop stops after the first piece and
  // returns 1.
  static uint32_t Replay(TDioStreamState& stream, uint8_t* data, uint32_t length) {
    const uint64_t size = stream.Pattern.size();
    uint32_t made = 0;
    while (made < length) {
      if (!stream.bRepeat && stream.Position >= size) break;
      uint64_t at = stream.Position % size;
      uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - made, size - at));
      std::memcpy(data + made, stream.Pattern.data() + at, piece);
      made += piece;
      stream.Position += piece;
    }
    return made;
  }
};

// The empty data stage is what sets these starts apart from the analog requests on the same codes,
// which carry data.
bool IsStreamStart(TSimDevice& device, const TControlRequest& request) {
  const usbhost::WINUSB_SETUP_PACKET& setup = request.Setup;
  return DioOf(device).Shape.bStream && !request.bIn() && setup.Value == 0 && setup.Index == 0 &&
         setup.Length == 0;
}

void InstallInput(TSimDevice& device) {
  if (!DioOf(device).Shape.bStream) return;
  // An installed TDioInput is kept, as it has no state of its own: pattern and position live in
  // the device's Stream. Any other source on the pipe is replaced. Readers are woken in both cases
  // because the pattern may be new.
  if (!dynamic_cast<TDioInput*>(device.InSource(kInputPipe)))
    device.SetInSource(kInputPipe, std::make_unique<TDioInput>());
  device.WakeReaders();
}

uint32_t Start(TSimDevice& device, bool bReading) {
  TDioStreamState& stream = DioOf(device).Stream;
  ++stream.Starts;
  stream.bStarted = true;
  stream.bReading = bReading;
  // An input start rewinds the stream but keeps the pattern SetDioStreamInput chose. An output
  // start removes the pipe's source only if it is a TDioInput, so one installed by other code
  // stays.
  if (bReading) {
    stream.Position = 0;
    InstallInput(device);
  } else if (dynamic_cast<TDioInput*>(device.InSource(kInputPipe))) {
    device.SetInSource(kInputPipe, nullptr);
  }
  return 0;
}

uint16_t WordFrom(const uint8_t* highFirst) { return static_cast<uint16_t>(highFirst[0] << 8 | highFirst[1]); }

// A block the digital stream's firmware accepts: only the two flag bits, and words whose two
// low bits are clear.
bool IsClockBlock(const uint8_t* block) {
  return (block[0] & ~3u) == 0 && (block[2] & 3) == 0 && (block[4] & 3) == 0;
}

}  // namespace

// Word 0x3800 has OCT 3 and CODE 512: 2078 x 8 / 1.5, about 11083 Hz. CODE is at most 1023, so the
// divisor stays above 1.
double OscWordFrequency(uint16_t word) {
  uint32_t oct = word >> 12;
  uint32_t code = (word >> 2) & 0x3FF;
  return 2078.0 * std::ldexp(1.0, static_cast<int>(oct)) / (2.0 - code / 1024.0);
}

void SetDioStreamInput(TSimDevice& device, std::vector<uint8_t> bytes, bool repeat) {
  TDioStreamState& stream = DioOf(device).Stream;
  // Must be computed before the move below takes the bytes away.
  stream.bCounting = bytes.empty() && repeat;
  stream.Pattern = std::move(bytes);
  stream.bRepeat = repeat;
  stream.Position = 0;
  InstallInput(device);
}

namespace firmware {

uint32_t DioStreamStartOutput(TSimDevice& device, TControlRequest& request) {
  return IsStreamStart(device, request) ? Start(device, false) : kNotThisHandler;
}

uint32_t DioStreamStartInput(TSimDevice& device, TControlRequest& request) {
  return IsStreamStart(device, request) ? Start(device, true) : kNotThisHandler;
}

// Any mismatch, even a malformed block, is passed on as not this handler's. The length test
// precedes IsClockBlock, which reads up to the fifth byte.
uint32_t DioStreamClocks(TSimDevice& device, TControlRequest& request) {
  const usbhost::WINUSB_SETUP_PACKET& setup = request.Setup;
  if (!DioOf(device).Shape.bStream || request.bIn() || setup.Value != 0 || setup.Index != 0 ||
      request.Length != kClockBlockSize || !IsClockBlock(request.Data))
    return kNotThisHandler;
  TDioClocks& clocks = DioOf(device).Stream.Clocks;
  clocks.Flags = request.Data[0];
  clocks.WriteWord = WordFrom(request.Data + 1);
  clocks.ReadWord = WordFrom(request.Data + 3);
  // A set flag turns only the frequency to 0; the word is kept as received. Flags of 2 stop the
  // read clock and leave the write clock running.
  clocks.WriteHz = clocks.Flags & 1 ? 0.0 : OscWordFrequency(clocks.WriteWord);
  clocks.ReadHz = clocks.Flags & 2 ? 0.0 : OscWordFrequency(clocks.ReadWord);
  ++clocks.Blocks;
  return 0;
}

}  // namespace firmware

}  // namespace travix::sim
