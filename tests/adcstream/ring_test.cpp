// Ring acquisition: sizes, the ring's copy, ADC_ReadData's time-outs, channel ranges and
// conversions, and what an application that reads too slowly is told.
#include <cmath>

#include "families/adcstream/cont_buf.h"
#include "families/adcstream/ring.h"
#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

class RingTest : public TStreamTest {
 protected:
  TRingAcqData& Ring() { return *Slot(slot).pRingAcqData.Get(); }

  // A ring fed only with these samples: the device makes none of its own. With inWaitMs 0 the
  // stream ends (read time-out) once they are in; otherwise it stays open that long.
  void StartRingWith(const std::vector<uint16_t>& samples, uint32_t inWaitMs = 0, uint32_t ringBytes = 8192) {
    slot = AttachAdc(kWin, &sim);
    ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_SILENT, 0));
    ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, inWaitMs));
    std::vector<uint8_t> bytes = SampleBytes(samples);
    ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, bytes.data(), uint32_t(bytes.size())));
    ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, ringBytes, 0));
    ASSERT_TRUE(Eventually([&] { return Ring().SamplesWritten.load() == samples.size(); }));
    if (inWaitMs == 0) {
      ASSERT_TRUE(Eventually([&] { return Ring().bEnded.load(); }));
    }
  }

  uint32_t ReadData(std::vector<uint8_t>& block, uint32_t& scans, std::vector<double>& volts, double timeout) {
    volts.assign(size_t(scans) * 16 + 1, -99.0);
    return ADC_ReadData(slot, block.data(), &scans, volts.data(), timeout);
  }

  uint32_t sim = 0;
  uint32_t slot = 0;
};

TEST_F(RingTest, RingAndBufferSizes) {
  const struct {
    uint32_t RingBytes, Packets;
    uint32_t Expected, RingSamples, BufferBytes;
  } cases[] = {
      {5000, 0, 0, 2304, 1024},   // rounded down to 4608 bytes; an eighth, whole packets
      {4096, 0, 0, 2048, 512},
      {4095, 0, ERROR_INVALID_USER_BUFFER, 0, 0},
      {8192, 17, ERROR_INVALID_USER_BUFFER, 0, 0},
      {8192, 16, 0, 4096, 8192},
      // Rings no device can fill in seconds are refused at once, not allocated for a minute.
      {0x10000200, 0, ERROR_INVALID_USER_BUFFER, 0, 0},
      {0x7FFFFFFF, 0, ERROR_INVALID_USER_BUFFER, 0, 0},
      {0xFFFFFFFF, 0, ERROR_INVALID_USER_BUFFER, 0, 0},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    slot = AttachAdc(kCy, &sim);
    EXPECT_EQ(c.Expected, ADC_BulkContinuousRingStart(slot, c.RingBytes, c.Packets)) << c.RingBytes;
    if (c.Expected) {
      EXPECT_FALSE(Slot(slot).pRingAcqData) << "a refused start makes no ring";
      continue;
    }
    EXPECT_EQ(c.RingSamples, Ring().RingBuffer.size()) << c.RingBytes;
    ASSERT_TRUE(Eventually([&] { return Ring().SamplesWritten.load() > 0; }));
    uint32_t status = 1;
    ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, &status));
    EXPECT_EQ(0u, status);
    EXPECT_FALSE(Slot(slot).pRingAcqData) << "the end frees the ring";
    for (auto& entry : ReadSimLog(sim))
      if (entry.Transfer.kind == 1) {
        EXPECT_EQ(c.BufferBytes, entry.Transfer.bytesTransferred) << c.RingBytes;
        break;
      }
  }
}

TEST_F(RingTest, BufferCrossingTheEndWrapsToTheStart) {
  slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, 5000, 0));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  // A ring of 2304 samples whose writer stands at 2000, without threads around it.
  Slot(slot).pRingAcqData.Reset(new TRingAcqData(2304));
  Ring().iNextWrite = 2000;
  Ring().SamplesWritten = 2000;
  std::vector<uint16_t> buffer(512);
  for (uint32_t i = 0; i < 512; ++i) buffer[i] = uint16_t(1000 + i);
  RingCallback(buffer.data(), 1024, 0, slot);
  EXPECT_EQ(208u, Ring().iNextWrite.load());
  EXPECT_EQ(1000, Ring().RingBuffer[2000]);
  EXPECT_EQ(1303, Ring().RingBuffer[2303]) << "304 samples at the end";
  EXPECT_EQ(1304, Ring().RingBuffer[0]);
  EXPECT_EQ(1511, Ring().RingBuffer[207]) << "208 at the start";
  EXPECT_EQ(0, Ring().RingBuffer[208]);
  RingCallback(buffer.data(), 0, TRAVIX_CONT_FINAL, slot);
  EXPECT_EQ(208u, Ring().iNextWrite.load()) << "the final call writes nothing";
  RingCallback(buffer.data(), 1024, 0, 32);  // a context past the table is ignored
  Slot(slot).pRingAcqData.Free();
}

// Channels 0 to 3, two conversions each: 8 samples a scan. Twenty samples are two scans and 4
// samples of a third.
TEST_F(RingTest, TimeoutZeroTakesTheWholeScansThereAre) {
  std::vector<uint16_t> samples;
  for (uint16_t i = 0; i < 20; ++i) samples.push_back(i);
  StartRingWith(samples);
  auto block = ConfigBlock(0, 3, 1, 0);
  uint32_t scans = 5;
  std::vector<double> volts;
  ASSERT_EQ(0u, ReadData(block, scans, volts, 0.0));
  EXPECT_EQ(2u, scans);
  for (uint32_t v = 0; v < 8; ++v)  // the mean of samples 2v and 2v+1, range 0 to 10 V
    EXPECT_DOUBLE_EQ((2.0 * v + 0.5) / 65536 * 10, volts[v]) << v;
  EXPECT_EQ(-99.0, volts[8]) << "nothing past the scans delivered";
  EXPECT_EQ(16u, Ring().iNextRead.load());
  scans = 5;
  EXPECT_EQ(ERROR_TIMEOUT, ReadData(block, scans, volts, 0.0)) << "4 samples are no whole scan";
  EXPECT_EQ(0u, scans);
  scans = 0;
  EXPECT_EQ(0u, ReadData(block, scans, volts, 0.0));
  uint32_t status = 0;
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, status) << "the device had nothing more to send";
}

TEST_F(RingTest, NegativeTimeoutTakesAllOrNothing) {
  std::vector<uint16_t> samples(20, 0x8000);
  StartRingWith(samples, 1500);  // the stream stays open: ReadData really waits
  auto block = ConfigBlock(0, 3, 1, 1);
  uint32_t scans = 5;
  std::vector<double> volts;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ERROR_TIMEOUT, ReadData(block, scans, volts, -0.5));
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_EQ(0u, scans);
  EXPECT_EQ(0u, Ring().iNextRead.load()) << "nothing taken";
  scans = 2;
  EXPECT_EQ(0u, ReadData(block, scans, volts, -0.5));
  EXPECT_EQ(2u, scans);
  EXPECT_EQ(0.0, volts[0]) << "0x8000 on -10 to 10 V";
  scans = 1000;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ReadData(block, scans, volts, -1.0)) << "more than the ring holds";
}

TEST_F(RingTest, PositiveTimeoutTakesWhatArrives) {
  std::vector<uint16_t> samples(20, 0xFFFF);
  StartRingWith(samples);
  auto block = ConfigBlock(0, 3, 1, 0);
  uint32_t scans = 5;
  std::vector<double> volts;
  EXPECT_EQ(0u, ReadData(block, scans, volts, 0.5));
  EXPECT_EQ(2u, scans) << "at most 5; two came";
  EXPECT_EQ(9.999847412109375, volts[7]);
  scans = 5;
  EXPECT_EQ(ERROR_TIMEOUT, ReadData(block, scans, volts, 1e300)) << "an ended stream ends the wait";
  EXPECT_EQ(0u, scans);
}

TEST_F(RingTest, ConversionByRangeAndWrappedChannelRange) {
  // Channels 14, 15, 0, 1 on a 16-input device; one conversion each.
  const std::vector<uint16_t> scan = {0x8000, 0xFFFF, 0x0000, 0xC000};
  StartRingWith({scan[0], scan[1], scan[2], scan[3], scan[0], scan[1], scan[2], scan[3]});
  auto block = ConfigBlock(14, 1, 0, 0);
  block[14] = 1;  // -10 to 10 V
  block[15] = 0;  // 0 to 10 V
  block[0] = 1;
  block[1] = 3;  // -5 to 5 V
  uint32_t scans = 2;
  std::vector<double> volts;
  ASSERT_EQ(0u, ReadData(block, scans, volts, 0.0));
  ASSERT_EQ(2u, scans);
  const double expected[4] = {0.0, 9.999847412109375, -10.0, 2.5};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(expected[i % 4], volts[i]) << i;
  EXPECT_EQ(-99.0, volts[8]) << "four values a scan";
}

// Scans of 5 samples in a ring of 2304: the scan at 2300 runs across the ring's end.
TEST_F(RingTest, ScanAcrossTheRingsEndIsTakenWhole) {
  std::vector<uint16_t> first(2300);
  for (uint32_t i = 0; i < first.size(); ++i) first[i] = uint16_t(i);
  StartRingWith(first, 2000, 5000);
  auto block = ConfigBlock(0, 4, 0, 0);
  uint32_t scans = 460;
  std::vector<double> volts;
  ASSERT_EQ(0u, ReadData(block, scans, volts, 0.0));
  ASSERT_EQ(460u, scans);
  std::vector<uint16_t> more(20);
  for (uint32_t i = 0; i < more.size(); ++i) more[i] = uint16_t(2300 + i);
  std::vector<uint8_t> bytes = SampleBytes(more);
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, bytes.data(), uint32_t(bytes.size())));
  ASSERT_TRUE(Eventually([&] { return Ring().SamplesWritten.load() == 2320; }));
  scans = 4;
  ASSERT_EQ(0u, ReadData(block, scans, volts, 0.0));
  ASSERT_EQ(4u, scans);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ((2300.0 + i) / 65536 * 10, volts[i]) << i;
  EXPECT_EQ(16u, Ring().iNextRead.load());
}

TEST_F(RingTest, ArgumentsAreCheckedBeforeAnythingIsTaken) {
  StartRingWith(std::vector<uint16_t>(16, 1));
  auto block = ConfigBlock(0, 3, 1, 0);
  std::vector<double> volts(64);
  uint32_t scans = 1;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_ReadData(slot, block.data(), nullptr, volts.data(), 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_ReadData(slot, nullptr, &scans, volts.data(), 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_ReadData(slot, block.data(), &scans, nullptr, 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_ReadData(slot, block.data(), &scans, volts.data(), std::nan("")));
  EXPECT_EQ(0u, Ring().iNextRead.load());
  EXPECT_EQ(0u, ADC_ReadData(slot, block.data(), &scans, volts.data(), INFINITY)) << "endless, and all there";
  EXPECT_EQ(1u, scans);
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_ReadData(slot, block.data(), &scans, volts.data(), 0)) << "no ring now";

  // A block naming channels the device lacks: 64 inputs, channel 0xF0 asked.
  uint32_t wide = AttachAndFind(0x8045, kWin);
  ASSERT_EQ(0u, ADC_BulkContinuousRingStart(wide, 8192, 0));
  std::vector<uint8_t> wideBlock(21, 0);
  wideBlock[20] = 0xF0;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_ReadData(wide, wideBlock.data(), &scans, volts.data(), 0));
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(wide, nullptr));
}

// The device overwrote what the application had not read: reported once, and the reading goes
// on with whole scans in order.
TEST_F(RingTest, OverrunIsReportedAndReadingResumesOnAScanBoundary) {
  slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 6400));
  ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, 4096, 1));  // 2048 samples, buffers of 256
  ASSERT_TRUE(Eventually([&] { return Ring().SamplesWritten.load() >= 2048 + 512; }));
  auto block = ConfigBlock(0, 7, 0, 0);
  uint32_t scans = 10;
  std::vector<double> volts;
  EXPECT_EQ(ERROR_INVALID_DATA, ReadData(block, scans, volts, 0.0));
  EXPECT_EQ(0u, scans);
  scans = 4;
  ASSERT_EQ(0u, ReadData(block, scans, volts, -5.0));
  ASSERT_EQ(4u, scans);
  auto counts = [&](uint32_t i) { return uint32_t(std::lround(volts[i] * 65536 / 10)); };
  EXPECT_EQ(0u, counts(0) % 8) << "a scan starts with channel 0's sample";
  for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(counts(0) + i, counts(i)) << i;
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
}

}  // namespace
}  // namespace travix::test
