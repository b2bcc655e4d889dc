// Digital streams: open and close states, frames in pieces, short and failed pieces.
#include <numeric>

#include "dio/dio_fixture.h"

namespace travix::test {
namespace {

// Checks digital streams from open to close: which request an open sends, how a frame is cut into
// bulk transfers, and what comes back when a piece is short or fails. A frame needs an open
// stream, and its direction, fixed at the open, selects output on pipe 0x02 or input on pipe 0x86.
// Tests set the block size directly in the device's slot after plugging in, which keeps frames
// small. The transfer log gives the piece sizes, and the byte count returned by the library is
// compared with them.
class DioStreamTest : public TDioTest {
 protected:
  // The sizes of the bulk transfers on a pipe since the last clear.
  std::vector<uint32_t> Pieces(uint8_t pipe) const {
    std::vector<uint32_t> sizes;
    for (const TLoggedTransfer& entry : ReadSimLog(Sim))
      if (entry.Transfer.kind == 1 && entry.Transfer.pipeId == pipe) sizes.push_back(entry.Transfer.bytesTransferred);
    return sizes;
  }
  std::vector<uint16_t> Counting(uint32_t samples, uint16_t first = 0) const {
    std::vector<uint16_t> v(samples);
    std::iota(v.begin(), v.end(), first);
    return v;
  }
};

TEST_P(DioStreamTest, OpenFrameCloseStates) {
  Plug(0x8008);
  uint16_t samples[4] = {};
  // A non-zero start value shows that the count is set to 0 even when the call is refused.
  uint32_t bytes = 99;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DIO_StreamFrame(Dev, 4, samples, &bytes)) << "closed";
  EXPECT_EQ(0u, bytes);
  bytes = 99;
  // Zero samples is a bad argument too, but on a closed stream that is not reported; the same call
  // after the open gives ERROR_INVALID_PARAMETER.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DIO_StreamFrame(Dev, 0, samples, &bytes)) << "the open check comes first";
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DIO_StreamClose(Dev));
  ASSERT_EQ(0u, DIO_StreamOpen(Dev, 1));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DIO_StreamOpen(Dev, 0));
  EXPECT_TRUE(Slot(Dev).bDIORead) << "a refused second open keeps the direction";
  bytes = 99;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamFrame(Dev, 0, samples, &bytes));
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamFrame(Dev, 4, nullptr, &bytes));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamFrame(Dev, 4, samples, nullptr));
  ASSERT_EQ(0u, DIO_StreamClose(Dev));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DIO_StreamClose(Dev));
  auto starts = Requests(0xBC);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(0x40, starts[0].Transfer.requestType);
  EXPECT_EQ(0, starts[0].Transfer.length);
  EXPECT_EQ(1u, Received()) << "only the open reached the device; closing does not tell it";
}

TEST_P(DioStreamTest, OpenSendsTheDirectionsRequestUnlessTheDacRunsOffTheStream) {
  // In the table any non-zero Read, such as 7, means input. The products with -1 must open without
  // sending a request at all.
  const struct {
    uint32_t Pid;
    uint32_t Read;
    int Request;  // -1: none
  } cases[] = {{0x8008, 1, 0xBC}, {0x8008, 0, 0xBB}, {0x8180, 7, 0xBC}, {0x800C, 1, -1}, {0x8068, 0, -1}};
  for (const auto& c : cases) {
    // Each case starts from a reset library, so no stream or slot from the previous product
    // remains.
    ResetLibrary();
    Plug(c.Pid);
    ASSERT_EQ(0u, DIO_StreamOpen(Dev, c.Read)) << c.Pid;
    EXPECT_EQ(c.Read != 0, Slot(Dev).bDIORead);
    EXPECT_EQ(c.Request < 0 ? 0u : 1u, Received()) << c.Pid;
    // The simulator's own view of the direction is compared only where a request was sent to tell
    // it.
    if (c.Request >= 0) {
      ASSERT_EQ(1u, Requests(uint8_t(c.Request)).size()) << c.Pid;
      TTravixSimDioStream stream{};
      ASSERT_EQ(0u, TRAVIX_SimDioStream(Sim, &stream));
      EXPECT_EQ(c.Read != 0, stream.reading != 0);
    }
  }
}

TEST_P(DioStreamTest, AFailedOpenStaysClosedWithItsDirection) {
  Plug(0x8008);
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(31u, DIO_StreamOpen(Dev, 1));
  // The open flag is set only after the request succeeds, while the direction is already stored;
  // the direction alone does not say that a stream is open.
  EXPECT_FALSE(Slot(Dev).bDIOOpen);
  EXPECT_TRUE(Slot(Dev).bDIORead) << "the direction is taken before the request";
  ResetLibrary();
  Plug(0x8001);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_StreamOpen(Dev, 1));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_StreamClose(Dev));
  // The count is cleared even when the product has no stream at all.
  uint32_t bytes = 5;
  uint16_t sample = 0;
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_StreamFrame(Dev, 1, &sample, &bytes));
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(0u, Received());
}

// The loop runs only while the block size is below what remains, so a frame of exactly one
// block is one transfer.
TEST_P(DioStreamTest, FramesMoveInPiecesOfTheBlockSize) {
  Plug(0x8008);
  ASSERT_EQ(0u, DIO_StreamOpen(Dev, 0));
  // Block and Samples count 16-bit samples while Pieces are bytes. With a block of 256, 1000
  // samples are 2000 bytes: three pieces of 512 leave 464. 768 samples are exactly three blocks,
  // with no empty piece after them.
  const struct {
    uint32_t Block, Samples;
    std::vector<uint32_t> Pieces;
  } cases[] = {
      {31744, 31744, {63488}},
      {31744, 31745, {63488, 2}},
      {31744, 1, {2}},
      {256, 1000, {512, 512, 512, 464}},
      {256, 768, {512, 512, 512}},
  };
  for (const auto& c : cases) {
    Slot(Dev).StreamingBlockSize = c.Block;
    std::vector<uint16_t> frame = Counting(c.Samples, 7);
    ClearLog();
    uint32_t bytes = 0;
    ASSERT_EQ(0u, DIO_StreamFrame(Dev, c.Samples, frame.data(), &bytes)) << c.Samples;
    EXPECT_EQ(2 * c.Samples, bytes);
    EXPECT_EQ(c.Pieces, Pieces(0x02)) << c.Block << "/" << c.Samples;
    // Room for one sample more than was sent, so that surplus output would show up in the returned
    // size.
    std::vector<uint16_t> captured(c.Samples + 1);
    uint32_t size = uint32_t(2 * captured.size());
    ASSERT_EQ(0u, TRAVIX_SimBulkOutTake(Sim, 0x02, captured.data(), &size));
    ASSERT_EQ(2 * c.Samples, size);
    captured.resize(c.Samples);
    EXPECT_EQ(frame, captured) << "the samples in order";
  }
}

TEST_P(DioStreamTest, InputFramesComeFromTheStream) {
  Plug(0x8008);
  ASSERT_EQ(0u, DIO_StreamOpen(Dev, 1));
  Slot(Dev).StreamingBlockSize = 256;
  // Filled with 0xFFFF, a value the counting input does not reach here, so a sample left unwritten
  // would fail the comparison.
  std::vector<uint16_t> frame(600, 0xFFFF);
  uint32_t bytes = 0;
  ASSERT_EQ(0u, DIO_StreamFrame(Dev, 600, frame.data(), &bytes));
  EXPECT_EQ(1200u, bytes);
  EXPECT_EQ(Counting(600), frame) << "the default input counts up";
  // 600 samples are 1200 bytes: two full pieces of 512 and a last one of 176.
  EXPECT_EQ(std::vector<uint32_t>({512, 512, 176}), Pieces(0x86));
  ASSERT_EQ(0u, DIO_StreamFrame(Dev, 2, frame.data(), &bytes));
  EXPECT_EQ(600, frame[0]) << "the next frame continues the stream";
  // Two samples, low byte first: 0x1234 and 0x5678. The input repeats, so the third sample is
  // 0x1234 again.
  uint8_t pattern[4] = {0x34, 0x12, 0x78, 0x56};
  ASSERT_EQ(0u, TRAVIX_SimDioStreamInput(Sim, pattern, 4, 1));
  ASSERT_EQ(0u, DIO_StreamFrame(Dev, 3, frame.data(), &bytes));
  EXPECT_EQ(std::vector<uint16_t>({0x1234, 0x5678, 0x1234}), std::vector<uint16_t>(frame.begin(), frame.begin() + 3));
}

TEST_P(DioStreamTest, ShortOrFailedFullPiecesGive38) {
  Plug(0x8008);
  ASSERT_EQ(0u, DIO_StreamOpen(Dev, 1));
  Slot(Dev).StreamingBlockSize = 256;
  std::vector<uint8_t> input(512 + 100, 0xAB);
  std::vector<uint16_t> frame(1000);
  uint32_t bytes = 0;

  // A full piece, then one of 100 bytes where 512 were asked: 38, with every byte counted.
  ASSERT_EQ(0u, TRAVIX_SimDioStreamInput(Sim, input.data(), uint32_t(input.size()), 0));
  ClearLog();
  // 1000 samples ask for 2000 bytes, but only 612 are there; the second piece returns 100 and no
  // third one is requested.
  EXPECT_EQ(ERROR_HANDLE_EOF, DIO_StreamFrame(Dev, 1000, frame.data(), &bytes));
  EXPECT_EQ(612u, bytes);
  EXPECT_EQ(std::vector<uint32_t>({512, 100}), Pieces(0x86)) << "the frame stops at the short piece";
  EXPECT_TRUE(Slot(Dev).bDIOOpen) << "the stream stays open";

  // A failed full piece is 38 too, not the transfer's own code.
  ASSERT_EQ(0u, TRAVIX_SimDioStreamInput(Sim, nullptr, 0, 1));
  // 1000 samples are more than one block, so the piece that fails is a full one and its code 31 is
  // replaced by ERROR_HANDLE_EOF.
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(ERROR_HANDLE_EOF, DIO_StreamFrame(Dev, 1000, frame.data(), &bytes));
  EXPECT_EQ(0u, bytes);

  // The last piece reports its own code, and a short last piece is no error.
  TRAVIX_SimFailNext(Sim, 1, 31);
  // 200 samples fit within the block of 256, so this frame consists of a last piece only, and code
  // 31 comes through unchanged.
  EXPECT_EQ(31u, DIO_StreamFrame(Dev, 200, frame.data(), &bytes));
  EXPECT_EQ(0u, bytes);
  // 300 bytes against the 400 requested: the call succeeds, and the count alone reveals the
  // shortfall.
  ASSERT_EQ(0u, TRAVIX_SimDioStreamInput(Sim, input.data(), 300, 0));
  EXPECT_EQ(0u, DIO_StreamFrame(Dev, 200, frame.data(), &bytes));
  EXPECT_EQ(300u, bytes) << "compare the count to see a short last piece";
  EXPECT_EQ(121u, DIO_StreamFrame(Dev, 200, frame.data(), &bytes)) << "nothing more comes: the driver's time-out";
  EXPECT_EQ(0u, bytes);
}

TEST_P(DioStreamTest, AFailedOutputPieceStopsTheFrame) {
  Plug(0x8008);
  ASSERT_EQ(0u, DIO_StreamOpen(Dev, 0));
  Slot(Dev).StreamingBlockSize = 256;
  std::vector<uint16_t> frame = Counting(1000);
  // Two transfers go through and the third finds the device gone. It is a full piece, so the frame
  // reports ERROR_HANDLE_EOF and the removal surfaces only at the close.
  TRAVIX_SimUnplugAfter(Sim, 2);
  uint32_t bytes = 0;
  EXPECT_EQ(ERROR_HANDLE_EOF, DIO_StreamFrame(Dev, 1000, frame.data(), &bytes));
  // Two pieces of 256 samples, 512 bytes each.
  EXPECT_EQ(1024u, bytes) << "two pieces made it";
  EXPECT_EQ(ERROR_DEVICE_REMOVED, DIO_StreamClose(Dev)) << "the failed piece found the device gone";
}

DIO_ON_BOTH_PATHS(DioStreamTest);

}  // namespace
}  // namespace travix::test
