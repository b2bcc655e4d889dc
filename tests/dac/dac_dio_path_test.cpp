// Products whose one DAC hangs off the digital stream: immediate writes play a two-sample
// waveform through it, the board range reads the device's own setting, and the DAC stream is
// the digital stream opened for writing.
#include "dac_fixture.h"
#include "families/dio/osc_word.h"

namespace travix::test {
namespace {

// The parameter is the transfer path, so every test here runs once for each of the two.
class DacDioPathTest : public TDacTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The clock block request 0xBD carries for a DAC rate.
  static TRequest ClockBlock(double rate) {
    // FrequencyToOscWord changes the rate it is given, which here is only the local copy. The word
    // goes out low byte first in bytes 1 and 2 of the five.
    uint16_t word = FrequencyToOscWord(rate);
    return Out(0xBD, 0, 0, {0, uint8_t(word), uint8_t(word >> 8), 0, 0});
  }
  static std::vector<uint8_t> Bytes(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
    return bytes;
  }
};

TEST_P(DacDioPathTest, ImmediateWritesPlayTwoSamples) {
  for (uint32_t pid : {0x8068u, 0x800Cu}) {
    ResetLibrary();
    uint32_t sim = Ready(pid, GetParam());
    ASSERT_EQ(0u, DACDirect(0, 0, 0x1234)) << std::hex << pid;
    // The clock block is the only control request, since the samples travel as stream data and are
    // checked through TakeWords.
    EXPECT_EQ(std::vector<TRequest>{ClockBlock(1048576.0)}, Requests(sim)) << "no stream start request";
    EXPECT_EQ((std::vector<uint16_t>{0x1234, 0x1234}), TakeWords(sim));
    EXPECT_EQ(0x1234, Outputs(sim, 1)[0]);
    EXPECT_FALSE(Slot(0).bDIOOpen) << "the digital stream is closed again";
    EXPECT_EQ(ERROR_INVALID_ADDRESS, DACDirect(0, 1, 0));

    // Entries are pairs of channel and value. Both pairs name channel 0, so only 0x0222 is played,
    // again as two samples. The earlier 0x1234 pair is gone because TakeWords removes what it
    // returns.
    uint16_t entries[] = {0, 0x0111, 0, 0x0222};
    ASSERT_EQ(0u, DACMultiDirect(0, entries, 2));
    EXPECT_EQ((std::vector<uint16_t>{0x0222, 0x0222}), TakeWords(sim)) << "the last entry's value";
  }
}

// Immediate writes, opening and processing all need the digital stream for themselves, so each is
// refused while either kind of stream holds it. After the close the same write works again.
TEST_P(DacDioPathTest, AnOpenStreamOwnsTheDac) {
  uint32_t sim = Ready(0x8068, GetParam());
  ASSERT_EQ(0u, DIO_StreamOpen(0, 0));
  double rate = 5000.0;
  uint16_t samples[2] = {};
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACDirect(0, 0, 1)) << "a digital stream is open";
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACOutputOpen(0, &rate));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACOutputProcess(0, &rate, 2, samples));
  ASSERT_EQ(0u, DIO_StreamClose(0));
  ASSERT_EQ(0u, DACOutputOpen(0, &rate));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACDirect(0, 0, 1)) << "the DAC stream is open";
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACOutputOpen(0, &rate));
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(0u, DACDirect(0, 0, 1));
}

TEST_P(DacDioPathTest, StreamIsTheDigitalStreamForWriting) {
  uint32_t sim = Ready(0x8068, GetParam());
  double rate = 1000000.0, expected = rate;
  // Called for its side effect: it replaces expected with the rate the oscillator can really give,
  // which DACOutputOpen has to report as well.
  FrequencyToOscWord(expected);
  void* before = Slot(0).WorkerThread.Get();  // a worker an earlier stream on the slot left
  ASSERT_EQ(0u, DACOutputOpen(0, &rate));
  EXPECT_EQ(expected, rate) << "the oscillator's rate is written back";
  EXPECT_EQ(std::vector<TRequest>{ClockBlock(1000000.0)}, Requests(sim));
  EXPECT_TRUE(Slot(0).bDIOOpen);
  EXPECT_FALSE(Slot(0).bDIORead);
  EXPECT_EQ(before, Slot(0).WorkerThread.Get()) << "no worker started";
  // This path keeps no queue of buffers: a count of 1 is accepted and 2 is not. Start and
  // interlock are refused too, and a frame goes out as soon as it is written.
  EXPECT_EQ(ERROR_OUTOFMEMORY, DACOutputSetCount(0, 2));
  EXPECT_EQ(0u, DACOutputSetCount(0, 1));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputStart(0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputSetInterlock(0, 1));
  uint16_t frame[] = {0xFFFF, 0x0001, 0x8000};
  ASSERT_EQ(0u, DACOutputFrame(0, 3, frame)) << "samples go unchanged, at once";
  EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0x0001, 0x8000}), TakeWords(sim));
  EXPECT_EQ(0x8000, Outputs(sim, 1)[0]);
  // This one sample, 0xFFFF, is left untaken until after the close. Finding it alone there shows
  // that closing adds no word of its own.
  ASSERT_EQ(0u, DACOutputFrameRaw(0, 1, frame));
  TRAVIX_SimLogClear(sim);
  double other = 20000.0;
  ASSERT_EQ(0u, DACOutputSetClock(0, &other));
  EXPECT_EQ(std::vector<TRequest>{ClockBlock(20000.0)}, Requests(sim));
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  EXPECT_FALSE(Slot(0).bDIOOpen);
  EXPECT_FALSE(Slot(0).bDACOpen);
  EXPECT_EQ((std::vector<uint16_t>{0xFFFF}), TakeWords(sim)) << "no end word";
  // The first close cleared both open flags, so a second one finds no stream.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputClose(0, 0));
}

// Long frames go in pieces of the stream's block size (31744 samples).
TEST_P(DacDioPathTest, ProcessWritesThroughTheStreamAndClosesIt) {
  uint32_t sim = Ready(0x8068, GetParam());
  std::vector<uint16_t> samples(40000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i);
  double rate = 50000.0;
  ASSERT_EQ(0u, DACOutputProcess(0, &rate, 40000, samples.data()));
  // 40000 samples are 80000 bytes. The first piece takes 31744 * 2 = 63488 bytes, and the
  // remaining 8256 samples make 16512.
  EXPECT_EQ((std::vector<uint32_t>{63488, 16512}), BulkWrites(sim));
  EXPECT_EQ(samples, TakeWords(sim));
  EXPECT_FALSE(Slot(0).bDIOOpen);
}

// The same 131072-sample bound as the other path, refused before anything is sent.
TEST_P(DacDioPathTest, ProcessRefusesTooLongAWaveform) {
  uint32_t sim = Ready(0x8068, GetParam());
  std::vector<uint16_t> samples(1000000);
  double rate = 50000.0;
  // 0x20000 is the first count refused and 0x1FFFF, tried last, the longest accepted. The buffer
  // really holds the million samples of the larger count.
  for (uint32_t count : {0x20000u, 1000000u}) {
    EXPECT_EQ(ERROR_OUTOFMEMORY, DACOutputProcess(0, &rate, count, samples.data())) << count;
    EXPECT_TRUE(ReadSimLog(sim).empty()) << count;
    EXPECT_FALSE(Slot(0).bDIOOpen) << count;
  }
  EXPECT_EQ(0u, DACOutputProcess(0, &rate, 0x1FFFF, samples.data()));
  EXPECT_EQ(0x1FFFFu, TakeWords(sim).size());
}

TEST_P(DacDioPathTest, FailuresCloseTheDigitalStream) {
  uint32_t sim = Ready(0x8068, GetParam());
  double rate = 5000.0;
  // The clock block is the first transfer of an open, so it takes the failure. The digital stream
  // is already open by then and has to be closed again, or later opens would be refused.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 0));
  EXPECT_EQ(ERROR_GEN_FAILURE, DACOutputOpen(0, &rate)) << "the clock request failed";
  EXPECT_FALSE(Slot(0).bDIOOpen);
  EXPECT_FALSE(Slot(0).bDACOpen);

  ASSERT_EQ(0u, DACOutputOpen(0, &rate));
  uint16_t frame[4] = {};
  // A failed frame ends both streams, not just the write, so the caller has to open again instead
  // of retrying the frame.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 0));
  EXPECT_EQ(ERROR_GEN_FAILURE, DACOutputFrame(0, 4, frame));
  EXPECT_FALSE(Slot(0).bDIOOpen);
  EXPECT_FALSE(Slot(0).bDACOpen) << "the DAC stream went with it";
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputClose(0, 0));
  ASSERT_EQ(0u, DACOutputOpen(0, &rate)) << "and can be opened again";

  // This clears only the digital side. The DAC close then finds no stream, and what is left of the
  // DAC state must not block the next open.
  ASSERT_EQ(0u, DIO_StreamClose(0));  // behind the DAC stream's back
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputClose(0, 0));
  EXPECT_EQ(0u, DACOutputOpen(0, &rate));
  EXPECT_EQ(0u, DACOutputClose(0, 0));
}

TEST_P(DacDioPathTest, BoardRangeFollowsTheDevicesSetting) {
  // The first byte of the device's answer decides whether the DAC is written: 0 and 1 leave it
  // alone, while 2 and 7 play two samples. The second byte picks the value, 0 for zero and 0x8000
  // otherwise, so {7, 9} gives 0x8000 twice.
  const struct {
    uint8_t first, second;
    std::vector<uint16_t> dacWords;
  } cases[] = {
      {1, 1, {}},
      {0, 0, {}},
      {2, 1, {0x8000, 0x8000}},
      {2, 0, {0, 0}},
      {7, 9, {0x8000, 0x8000}},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(0x8068, GetParam());
    ASSERT_EQ(0u, TRAVIX_SimDacSetRangeSetting(sim, c.first, c.second));
    ASSERT_EQ(0u, DACSetBoardRange(0, 0x1234)) << int(c.first);
    auto requests = Requests(sim);
    // Rows that write the DAC can have further requests in between, so only the first, the read of
    // the setting, and the last, the range write, are pinned down.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ((TRequest{0xC0, 0xB7, 0, 0, {c.first, c.second}}), requests.front());
    EXPECT_EQ(Out(0xB7, 0, 0), requests.back()) << "the caller's code is not used";
    EXPECT_EQ(c.dacWords, TakeWords(sim)) << int(c.first);
    EXPECT_EQ(1u, SimState(sim).rangeWrites);
  }
  ResetLibrary();
  uint32_t sim = Ready(0x8068, GetParam());
  // The setting needs two bytes, so an answer cut to one must be refused and not used with a
  // missing second byte.
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0xB7, 1));
  EXPECT_EQ(ERROR_INVALID_DATA, DACSetBoardRange(0, 0)) << "a short answer";
}

INSTANTIATE_TEST_SUITE_P(Paths, DacDioPathTest, ::testing::Values(kCy, kWin), PathName);

}  // namespace
}  // namespace travix::test
