// Recordings replayed as simulated devices: a session recorded against a simulated device and
// replayed gives the same results byte for byte, on both driver paths; a request that differs
// ends the replay with 121 and a status that names it; bad files give their codes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "record/pcap_reader.h"
#include "support/sim_fixture.h"
#include "usbhost/record/usbmon_format.h"

namespace travix::test {
namespace {

std::string TempCapture(const std::string& name) { return ::testing::TempDir() + "replay_" + name + ".pcap"; }

// What a session gave: every result and byte, appended.
struct TTranscript {
  std::vector<uint8_t> Bytes;
  void Add(uint32_t value) { Bytes.insert(Bytes.end(), reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4); }
  void Add(const void* data, size_t size) { Bytes.insert(Bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size); }
};

using TSession = void (*)(uint32_t slot, TTranscript& out);

void Identity(uint32_t slot, TTranscript& out) {
  uint32_t pid = 0, nameSize = 32, dio = 0, counters = 0;
  char name[32] = {};
  out.Add(QueryDeviceInfo(slot, &pid, &nameSize, name, &dio, &counters));
  out.Add(pid), out.Add(name, nameSize), out.Add(dio), out.Add(counters);
  uint64_t serial = 0;
  out.Add(GetDeviceSerialNumber(slot, &serial));
  out.Add(&serial, sizeof serial);
}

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

}  // namespace
}  // namespace travix::test
