// Recordings replayed as simulated devices: a session recorded against a simulated device and
// replayed gives the same results byte for byte, on both driver paths (streams, unplugs, failed
// transfers and a firmware load included); a request that differs ends the replay with 121 and
// a status that names it; bad files give their codes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/win32.h"
#include "record/pcap_reader.h"
#include "support/hex_records.h"
#include "support/sim_fixture.h"
#include "support/transcript.h"
#include "usbhost/record/usbmon_format.h"

namespace travix::test {
namespace {

std::string TempCapture(const std::string& name) { return ::testing::TempDir() + "replay_" + name + ".pcap"; }


using TSession = void (*)(uint32_t slot, TTranscript& out);

void Identity(uint32_t slot, TTranscript& out) { IdentitySession(slot, out); }

void Eeprom(uint32_t slot, TTranscript& out) {
  uint8_t bytes[16] = {1, 2, 3, 4};
  out.Add(CustomEEPROMWrite(slot, 0x20, 4, bytes));
  uint32_t size = sizeof bytes;
  out.Add(CustomEEPROMRead(slot, 0x1E, &size, bytes));
  out.Add(bytes, size);
}

void DigitalIo(uint32_t slot, TTranscript& out) {
  uint8_t outputs[16];
  for (uint8_t& b : outputs) b = 0x5A;
  out.Add(DIO_WriteAll(slot, outputs));
  uint8_t inputs[16] = {};
  out.Add(DIO_ReadAll(slot, inputs));
  out.Add(inputs, sizeof inputs);
}

void Counters(uint32_t slot, TTranscript& out) {
  out.Add(CTR_8254ModeLoad(slot, 0, 1, 2, 1000));
  uint16_t value = 0;
  out.Add(CTR_8254Read(slot, 0, 1, &value));
  out.Add(&value, sizeof value);
}

void Scan(uint32_t slot, TTranscript& out) {
  double volts[16] = {};
  out.Add(ADC_GetScanV(slot, volts));
  out.Add(volts, sizeof volts);
}

void BulkBothWays(uint32_t slot, TTranscript& out) {
  uint8_t data[512];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = uint8_t(i * 7);
  uint32_t moved = 0;
  out.Add(KBX_GenericBulkOut(slot, 0x02, data, sizeof data, &moved));
  out.Add(moved);
  out.Add(KBX_GenericBulkIn(slot, 0x86, data, 64, &moved));  // nothing queued: the driver's time-out
  out.Add(moved);
}

struct TCase {
  const char* Name;
  uint32_t ProductId;
  TSession Session;
};

const TCase kCases[] = {
    {"Identity", 0x8040, Identity}, {"Eeprom", 0x8001, Eeprom}, {"DigitalIo", 0x8001, DigitalIo},
    {"Counters", 0x8040, Counters}, {"Scan", 0x8040, Scan},     {"BulkBothWays", 0x8040, BulkBothWays},
};

class ReplayTest : public TSimTest {
 protected:
  void TearDown() override {
    TRAVIX_RecordStop();
    TSimTest::TearDown();
  }

  // A recording of one bulk read that waited 300 ms for nothing and failed with 121.
  std::string RecordSlowAnswer(const std::string& name) {
    std::string file = TempCapture(name);
    EXPECT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
    uint32_t recordedSim = 0;
    uint32_t slot = AttachAndFind(0x8040, kWin, &recordedSim);
    EXPECT_EQ(0u, TRAVIX_SimSetInWait(recordedSim, 300));
    uint8_t data[64];
    uint32_t moved = 0;
    EXPECT_EQ(121u, KBX_GenericBulkIn(slot, 0x86, data, sizeof data, &moved)) << "after 300 ms";
    EXPECT_EQ(0u, TRAVIX_RecordStop());
    return file;
  }

  // Records the session against a simulated device; returns what it gave.
  TTranscript Record(const std::string& file, uint32_t productId, uint32_t path, TSession session) {
    EXPECT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
    uint32_t slot = AttachAndFind(productId, path);
    TTranscript out;
    session(slot, out);
    EXPECT_EQ(0u, TRAVIX_RecordStop());
    return out;
  }

  // A fresh library and simulator, then the recording replayed in place of the device.
  uint32_t Replay(const std::string& file, uint32_t flags = TRAVIX_REPLAY_FAST) {
    TRAVIX_SimReset();
    ResetLibrary();
    uint32_t sim = 0;
    EXPECT_EQ(0u, TRAVIX_SimAttachReplay(file.c_str(), flags, &sim));
    return sim;
  }

  static std::string StatusText(uint32_t sim, uint32_t* state = nullptr, uint64_t* expected = nullptr) {
    char text[512] = {};
    uint32_t size = sizeof text;
    EXPECT_EQ(0u, TRAVIX_SimReplayStatus(sim, state, nullptr, expected, text, &size));
    return text;
  }
};

class ReplaySessionTest : public ReplayTest,
                          public ::testing::WithParamInterface<std::tuple<TCase, uint32_t>> {};

TEST_P(ReplaySessionTest, GivesWhatTheDeviceGave) {
  const auto& [session, path] = GetParam();
  std::string file = TempCapture(std::string(session.Name) + (path == kCy ? "_cy" : "_win"));
  TTranscript recorded = Record(file, session.ProductId, path, session.Session);
  uint32_t sim = Replay(file);
  uint32_t slot = EnumerateAndFindNewSlot();
  TTranscript replayed;
  session.Session(slot, replayed);
  EXPECT_EQ(recorded.Bytes, replayed.Bytes);
  uint32_t state = 99;
  EXPECT_EQ("", StatusText(sim, &state));
  EXPECT_NE(TRAVIX_REPLAY_DIVERGED, state);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ReplaySessionTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(kCy, kWin)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + (std::get<1>(info.param) == kCy ? "CyUSB" : "WinUSB");
                         });

TEST_F(ReplayTest, ReplayedDeviceHasTheRecordedIdentity) {
  std::string file = TempCapture("identity");
  uint32_t recordedSim = 0;
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  AttachAndFind(0x8001, kCy, &recordedSim);
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  char recordedPath[256];
  uint32_t size = sizeof recordedPath;
  ASSERT_EQ(0u, TRAVIX_SimDevicePath(recordedSim, recordedPath, &size));
  uint32_t sim = Replay(file);
  char path[256];
  size = sizeof path;
  ASSERT_EQ(0u, TRAVIX_SimDevicePath(sim, path, &size));
  EXPECT_STREQ(recordedPath, path);
  EnumerateAndFindNewSlot();
}

// The first request that differs ends the replay: it and every later one fail with 121, and
// the status names the record expected and what came.
TEST_F(ReplayTest, DivergenceEndsTheReplay) {
  std::string file = TempCapture("divergence");
  Record(file, 0x8001, kWin, DigitalIo);
  uint32_t sim = Replay(file);
  uint32_t slot = EnumerateAndFindNewSlot();
  uint8_t outputs[16];
  for (uint8_t& b : outputs) b = 0x33;  // recorded: 0x5A
  EXPECT_EQ(121u, DIO_WriteAll(slot, outputs));
  uint8_t inputs[16];
  EXPECT_EQ(121u, DIO_ReadAll(slot, inputs)) << "every later request fails too";
  uint32_t state = 0;
  uint64_t expected = 0;
  std::string text = StatusText(sim, &state, &expected);
  EXPECT_EQ(TRAVIX_REPLAY_DIVERGED, state);
  EXPECT_GT(expected, 0u);
  EXPECT_NE(std::string::npos, text.find("expected control 40")) << text;
  EXPECT_NE(std::string::npos, text.find("5A 5A")) << text;
  EXPECT_NE(std::string::npos, text.find("got control 40")) << text;
  EXPECT_NE(std::string::npos, text.find("33 33")) << text;

  uint32_t room = 4;
  char small[4];
  EXPECT_EQ(122u, TRAVIX_SimReplayStatus(sim, nullptr, nullptr, nullptr, small, &room));
  EXPECT_EQ(text.size() + 1, room);
}

TEST_F(ReplayTest, RequestsPastTheRecordingDiverge) {
  std::string file = TempCapture("past_end");
  Record(file, 0x8001, kCy, Eeprom);
  uint32_t sim = Replay(file);
  uint32_t slot = EnumerateAndFindNewSlot();
  TTranscript out;
  Eeprom(slot, out);
  uint32_t state = 0;
  StatusText(sim, &state);
  EXPECT_EQ(TRAVIX_REPLAY_FINISHED, state);
  uint8_t inputs[16];
  EXPECT_EQ(121u, DIO_ReadAll(slot, inputs));
  EXPECT_NE(std::string::npos, StatusText(sim).find("expected the end of the recording")) << StatusText(sim);
}

// At its recorded pace by default: a slow answer stays slow.
TEST_F(ReplayTest, RecordedPaceKeepsASlowAnswerSlow) {
  Replay(RecordSlowAnswer("paced"), 0);
  uint32_t slot = EnumerateAndFindNewSlot();
  uint8_t data[64];
  uint32_t moved = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(121u, KBX_GenericBulkIn(slot, 0x86, data, sizeof data, &moved));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

// On the stepped clock the recorded 300 ms are the simulator's: the answer waits for them to be
// advanced, however long the application takes in real time.
TEST_F(ReplayTest, RecordedPaceFollowsTheSteppedClock) {
  Replay(RecordSlowAnswer("stepped"), 0);
  uint32_t slot = EnumerateAndFindNewSlot();
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  std::atomic<bool> bDone{false};
  std::thread reader([&] {
    uint8_t buffer[64];
    uint32_t got = 0;
    EXPECT_EQ(121u, KBX_GenericBulkIn(slot, 0x86, buffer, sizeof buffer, &got));
    bDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(bDone) << "answered before the clock reached its recorded time";
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(400'000'000));
  for (int i = 0; i < 400 && !bDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(bDone) << "still waiting after the clock passed its recorded time";
  if (!bDone) TRAVIX_SimReset();  // ends the wait, so the thread can be joined
  reader.join();
  TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_REAL);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A file no recording of ours: each gives its code, none a crash.
TEST_F(ReplayTest, BadFilesGiveTheirCodes) {
  std::string good = TempCapture("good");
  Record(good, 0x8001, kWin, DigitalIo);
  std::vector<uint8_t> bytes = ReadBytes(good);
  ASSERT_GT(bytes.size(), 200u);
  std::vector<uint8_t> otherLink = bytes;
  otherLink[20] = 1;  // Ethernet
  std::vector<uint8_t> damaged = bytes;
  damaged[24 + 8] = 0xFF, damaged[24 + 9] = 0xFF, damaged[24 + 10] = 0xFF;  // the first packet's length
  std::vector<uint8_t> noNotes(bytes.begin(), bytes.begin() + 24);
  usbhost::record::TPcapPacketHeader packet{0, 0, 64 + 8, 64 + 8};
  usbhost::record::TUsbmonHeader usb{};
  usb.Type = 'S', usb.TransferType = 2, usb.Device = 3, usb.Length = 8, usb.CapturedLength = 8;
  noNotes.insert(noNotes.end(), reinterpret_cast<uint8_t*>(&packet), reinterpret_cast<uint8_t*>(&packet) + 16);
  noNotes.insert(noNotes.end(), reinterpret_cast<uint8_t*>(&usb), reinterpret_cast<uint8_t*>(&usb) + 64);
  noNotes.insert(noNotes.end(), 8, 0);
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    uint32_t Code;
  } const cases[] = {
      {"empty", {}, 38},
      {"header_only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), 38},
      {"short_header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), 38},
      {"another_link_type", otherLink, 50},
      {"not_pcap", std::vector<uint8_t>(100, 'x'), 50},
      {"another_device", noNotes, 50},
      {"first_packet_cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24 + 30), 13},
      {"first_packet_damaged", damaged, 13},
  };
  for (const auto& c : cases) {
    std::string path = TempCapture(std::string("bad_") + c.Name);
    WriteFile(path, c.Bytes);
    uint32_t sim = 0;
    EXPECT_EQ(c.Code, TRAVIX_SimAttachReplay(path.c_str(), 0, &sim)) << c.Name;
  }
  uint32_t sim = 0;
  EXPECT_EQ(2u, TRAVIX_SimAttachReplay((::testing::TempDir() + "no-such-file.pcap").c_str(), 0, &sim));
  EXPECT_EQ(87u, TRAVIX_SimAttachReplay(good.c_str(), 0x80, &sim));
  EXPECT_EQ(87u, TRAVIX_SimAttachReplay(nullptr, 0, &sim));
}

// A recording cut in the middle replays up to the cut, then diverges: no answer is made up.
TEST_F(ReplayTest, TruncatedRecordingDivergesAtTheCut) {
  std::string file = TempCapture("cut");
  Record(file, 0x8001, kWin, DigitalIo);
  std::vector<uint8_t> bytes = ReadBytes(file);
  TCapture capture = ReadCapture(file);
  ASSERT_TRUE(capture.Valid);
  bytes.resize(bytes.size() - 10);  // into the last packet
  WriteFile(file, bytes);
  uint32_t sim = Replay(file);
  uint32_t slot = EnumerateAndFindNewSlot();
  TTranscript out;
  DigitalIo(slot, out);
  uint32_t state = 0;
  std::string text = StatusText(sim, &state);
  EXPECT_EQ(TRAVIX_REPLAY_DIVERGED, state) << text;
}

// What a stream's callback was handed, every byte in order, and whether the device's running
// sample number held throughout. Read by the test once ADC_BulkContinuousEnd has joined the
// callback thread; one stream at a time finds it through gStream.
struct TStreamLog {
  std::vector<uint8_t> Data;
  std::atomic<uint64_t> Bytes{0};
  std::atomic<uint32_t> Finals{0};
  uint64_t NextSample = 0;
  uint64_t FirstGap = UINT64_MAX;
};
TStreamLog* gStream = nullptr;

void StreamCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  TStreamLog& log = *gStream;
  if (Flags & TRAVIX_CONT_FINAL) {
    log.Finals.fetch_add(1);
    return;
  }
  for (uint32_t i = 0; i < BufSize / 2; ++i, ++log.NextSample)
    if (pBuf[i] != log.NextSample % 65535 && log.FirstGap == UINT64_MAX) log.FirstGap = log.NextSample;
  log.Data.insert(log.Data.end(), reinterpret_cast<uint8_t*>(pBuf), reinterpret_cast<uint8_t*>(pBuf) + BufSize);
  log.Bytes.fetch_add(BufSize);
}

bool WaitFor(const std::function<bool()>& condition) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

enum class TStreamStop { kEnd, kUnplugAfter, kDetach };

struct TStreamCase {
  const char* Name;
  uint32_t Path;
  TStreamStop Stop;
  uint64_t Bytes;  // the application waits for this many, then ends (or unplugs)
};

constexpr double kStreamRate = 500000;  // samples per second: 1 MB/s

const TStreamCase kStreamCases[] = {
    {"OneSecondWinUSB", kWin, TStreamStop::kEnd, 1'000'000},
    {"OneSecondCyUSB", kCy, TStreamStop::kEnd, 1'000'000},
    {"UnplugAfterTransfersWinUSB", kWin, TStreamStop::kUnplugAfter, 1'000'000},
    {"DetachMidStreamCyUSB", kCy, TStreamStop::kDetach, 100'000},
    {"DetachMidStreamWinUSB", kWin, TStreamStop::kDetach, 100'000},
};

struct TStreamResult {
  TTranscript Out;  // every code, the end's status, the final count and every byte
  uint32_t EndCode = 0;
  uint64_t Bytes = 0;
  bool bWhole = false;
};

// A continuous acquisition until the case's bytes came; `midway` runs then (the recording's
// unplug). An unplugged stream ends on its own: its final call is waited for before the end.
TStreamResult Stream(uint32_t slot, const TStreamCase& c, const std::function<void()>& midway) {
  TStreamLog log;
  gStream = &log;
  TStreamResult result;
  result.Out.Add(ADC_BulkContinuousCallbackStart(slot, 16384, 4, 0, StreamCallback));
  EXPECT_TRUE(WaitFor([&] { return log.Bytes.load() >= c.Bytes || log.Finals.load(); }));
  if (midway) midway();
  if (c.Stop != TStreamStop::kEnd) {
    EXPECT_TRUE(WaitFor([&] { return log.Finals.load() != 0; })) << "the reading ended";
  }
  uint32_t status = 0xDEAD;
  result.EndCode = ADC_BulkContinuousEnd(slot, &status);
  result.Out.Add(result.EndCode);
  result.Out.Add(status);
  result.Out.Add(log.Finals.load());
  result.Out.Add(log.Data.data(), log.Data.size());
  result.Bytes = log.Data.size();
  result.bWhole = log.FirstGap == UINT64_MAX;
  gStream = nullptr;
  return result;
}

class ReplayStreamTest : public ReplayTest, public ::testing::WithParamInterface<TStreamCase> {};

// Replayed at the recorded pace, the application sees the same buffers, the same end codes and,
// after an unplug, the same bytes up to it.
TEST_P(ReplayStreamTest, GivesTheRecordedStream) {
  const TStreamCase& c = GetParam();
  std::string file = TempCapture(std::string("stream_") + c.Name);
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, c.Path, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kStreamRate));
  if (c.Stop == TStreamStop::kUnplugAfter) {
    ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, 40));
  }
  std::function<void()> detach;
  if (c.Stop == TStreamStop::kDetach) detach = [sim] { EXPECT_EQ(0u, TRAVIX_SimDetach(sim)); };
  TStreamResult recorded = Stream(slot, c, detach);
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  EXPECT_TRUE(recorded.bWhole);
  if (c.Stop == TStreamStop::kEnd) {
    EXPECT_EQ(0u, recorded.EndCode);
    EXPECT_GE(recorded.Bytes, c.Bytes);
  } else {
    EXPECT_EQ(ERROR_DEVICE_REMOVED, recorded.EndCode);
    EXPECT_GT(recorded.Bytes, 0u);
  }

  uint32_t replay = Replay(file, 0);
  slot = EnumerateAndFindNewSlot();
  TStreamResult replayed = Stream(slot, c, nullptr);
  EXPECT_EQ(recorded.EndCode, replayed.EndCode);
  EXPECT_EQ(recorded.Bytes, replayed.Bytes);
  EXPECT_TRUE(recorded.Out.Bytes == replayed.Out.Bytes) << "the replayed stream differs";
  uint32_t state = 99;
  EXPECT_EQ("", StatusText(replay, &state));
  EXPECT_NE(TRAVIX_REPLAY_DIVERGED, state);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReplayStreamTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TFailCase {
  const char* Name;
  uint32_t Path;
  uint32_t SystemError;
  bool bBulk;  // the failed transfer is a bulk read, else a control write
};

const TFailCase kFailCases[] = {
    {"StalledControlWinUSB", kWin, 31, false},   {"StalledControlCyUSB", kCy, 31, false},
    {"TimedOutControlWinUSB", kWin, 121, false}, {"GoneControlWinUSB", kWin, 1167, false},
    {"StalledBulkWinUSB", kWin, 31, true},       {"TimedOutBulkCyUSB", kCy, 121, true},
    {"ZeroCodeControlWinUSB", kWin, 0, false},
};

// One transfer that fails, then one more: their codes and data.
void FailedThenNext(uint32_t slot, bool bulk, TTranscript& out) {
  uint8_t data[64] = {};
  uint32_t moved = 0xDEAD;
  if (bulk) {
    out.Add(KBX_GenericBulkIn(slot, 0x86, data, sizeof data, &moved));
    out.Add(moved);
    out.Add(KBX_GenericBulkIn(slot, 0x86, data, sizeof data, &moved));
    out.Add(moved);
    out.Add(data, sizeof data);
  } else {
    out.Add(DIO_Write8(slot, 1, 0x77));
    out.Add(DIO_Write8(slot, 1, 0x78));
    uint8_t line = 0;
    out.Add(DIO_Read8(slot, 1, &line));
    out.Add(line);
  }
}

class ReplayFailureTest : public ReplayTest, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(ReplayFailureTest, GivesTheRecordedFailure) {
  const TFailCase& c = GetParam();
  std::string file = TempCapture(std::string("fail_") + c.Name);
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, c.Path, &sim);
  TTranscript recorded;
  DigitalIo(slot, recorded);  // capabilities read: the next transfer is the one that fails
  std::vector<uint8_t> pushed(64);
  for (size_t i = 0; i < pushed.size(); ++i) pushed[i] = uint8_t(0xA0 + i);
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, pushed.data(), uint32_t(pushed.size())));
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, c.SystemError));
  FailedThenNext(slot, c.bBulk, recorded);
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  uint32_t firstCode = 0;
  std::memcpy(&firstCode, recorded.Bytes.data() + recorded.Bytes.size() - (c.bBulk ? 4 * 4 + 64 : 4 * 4), 4);
  if (c.SystemError) {
    EXPECT_NE(0u, firstCode) << "the recorded session saw the failure";
  }

  Replay(file);
  slot = EnumerateAndFindNewSlot();
  TTranscript replayed;
  DigitalIo(slot, replayed);
  FailedThenNext(slot, c.bBulk, replayed);
  EXPECT_EQ(recorded.Bytes, replayed.Bytes);
}

INSTANTIATE_TEST_SUITE_P(Failures, ReplayFailureTest, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Firmware loaded into a device waiting for it: the replayed loader takes the same image and
// comes back as the product, found and answering as recorded.
TEST_F(ReplayTest, AFirmwareLoadReenumeratesAsRecorded) {
  std::string image = ::testing::TempDir() + "replay_firmware.hex";
  std::ofstream(image, std::ios::binary) << HexRecord(0x0000, {0x02, 0xAB, 0x12}) << "\r\n"
                                         << HexRecord(0x1000, {0x5A, 0xA5}) << "\r\n"
                                         << HexRecord(0, {}, 1) << "\r\n";
  std::string list = "8040=" + image + "\n";
  auto load = [&](TTranscript& out) {
    out.Add(TRAVIX_UploadD15LoFirmwaresByPID(list.c_str()));
    uint32_t slot = EnumerateAndFindNewSlot();
    out.Add(slot);
    Identity(slot, out);
  };
  std::string file = TempCapture("firmware");
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  uint32_t loader = Attach(0x0040, TRAVIX_SIM_PATH_LOADER);
  ASSERT_EQ(0u, TRAVIX_SimLoaderTarget(loader, kWin));
  TTranscript recorded;
  load(recorded);
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  uint32_t count = 0;
  std::memcpy(&count, recorded.Bytes.data(), 4);
  ASSERT_EQ(1u, count) << "the recorded load";

  uint32_t replay = Replay(file);
  char path[256] = {};
  uint32_t size = sizeof path;
  ASSERT_EQ(0u, TRAVIX_SimDevicePath(replay, path, &size));
  EXPECT_NE(std::string::npos, std::string(path).find("pid_0040")) << "the replay starts with the loader: " << path;
  TTranscript replayed;
  load(replayed);
  EXPECT_EQ(recorded.Bytes, replayed.Bytes);
  uint32_t state = 99;
  EXPECT_EQ("", StatusText(replay, &state));
  EXPECT_NE(TRAVIX_REPLAY_DIVERGED, state);
  std::filesystem::remove(image);
}

}  // namespace
}  // namespace travix::test
