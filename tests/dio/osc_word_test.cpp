// The oscillator word of a frequency, and the clock block that carries two of them.
#include <cmath>
#include <limits>

#include "dio/dio_fixture.h"
#include "families/dio/osc_word.h"

namespace travix::test {
namespace {

struct TOscCase {
  double Asked;
  uint8_t High, Low;  // the word's bytes in wire order
  double Achieved;
};

// Octave 0..15 in the high nibble, the code in the next 10 bits: bytes OCT<<4 | CODE>>6 and
// (CODE & 0x3F) << 2.
const TOscCase kOscCases[] = {
    {1'000'000.0, 0x9E, 0xFC, 1'000'432.0146923783},  // OCT 9, CODE 959
    {50'000'000.0, 0xF4, 0xC4, 40'003'505.27596099},  // held at 40 MHz: OCT 15, CODE 305
    {40'000'000.0, 0xF4, 0xC4, 40'003'505.27596099},
    {500.0, 0x00, 0x00, 1039.0},                      // below the lowest frequency
    {1038.9, 0x00, 0x00, 1039.0},
    {1039.0, 0x00, 0x00, 1039.0},
    {2078.0, 0x10, 0x00, 2078.0},                     // OCT 1, CODE 0
    {10'000.0, 0x35, 0x68, 10'001.748531139836},      // OCT 3, CODE 346
    {65'000.0, 0x5F, 0xA0, 64'973.19083969466},       // OCT 5, CODE 1000
    {123'456.789, 0x6E, 0xC4, 123'466.73436083409},   // OCT 6, CODE 945
    {12'000'000.0, 0xD9, 0x4C, 11'996'921.83344804},  // OCT 13, CODE 595
    // Near an octave's top the code rounds to 1024: the setting is the nearer of the octave's
    // code 1023 and the next octave's code 0, never code 1024 ORed into the octave bits.
    {2076.986, 0x0F, 0xFC, 2075.9726829268293},        // OCT 0, CODE 1023
    {2077.7922, 0x10, 0x00, 2078.0},                   // OCT 1, CODE 0
    {4155.5844, 0x20, 0x00, 4156.0},                   // OCT 2, CODE 0 (an OR gave OCT 1: half the rate)
    {265'930.8032, 0x80, 0x00, 265'984.0},             // OCT 8, CODE 0
    {34'035'738.2144, 0xF0, 0x00, 34'045'952.0},       // OCT 15, CODE 0
};

TEST(DioOscWordTest, WordsAndAchievedFrequencies) {
  for (const TOscCase& c : kOscCases) {
    double f = c.Asked;
    uint16_t word = FrequencyToOscWord(f);
    EXPECT_EQ(c.High, word & 0xFF) << c.Asked << ": stored little-endian, the high byte goes first";
    EXPECT_EQ(c.Low, word >> 8) << c.Asked;
    EXPECT_NEAR(c.Achieved, f, c.Achieved * 1e-12) << c.Asked;
    EXPECT_EQ(0u, (word >> 8) & 3) << "the two low bits of the word are zero";
  }
}

TEST(DioOscWordTest, ZeroAndOutOfRangeInputs) {
  const double cases[] = {0.0, -0.0, -1.0, -1e9, std::numeric_limits<double>::quiet_NaN()};
  for (double asked : cases) {
    double f = asked;
    EXPECT_EQ(0, FrequencyToOscWord(f)) << asked;
    EXPECT_TRUE(std::isnan(asked) ? std::isnan(f) : f == asked) << "left as it was: " << asked;
  }
  double f = std::numeric_limits<double>::infinity();
  EXPECT_EQ(0xC4F4, FrequencyToOscWord(f)) << "held at 40 MHz";
  EXPECT_FALSE(IsOscFrequency(-1.0));
  EXPECT_FALSE(IsOscFrequency(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(IsOscFrequency(0.0));
}

// Every word sweep: the achieved frequency is the one its own word selects, and a word's own
// frequency maps back to that word.
TEST(DioOscWordTest, EveryWordRoundTrips) {
  for (uint32_t oct = 0; oct <= 15; ++oct) {
    for (uint32_t code = 0; code <= 1023; ++code) {
      double f = OscFrequency(oct, code);
      if (f > 40'000'000.0) break;
      double achieved = f;
      uint16_t wire = FrequencyToOscWord(achieved);
      uint16_t word = uint16_t(wire << 8 | wire >> 8);
      ASSERT_EQ(OscFrequency(word >> 12, (word >> 2) & 0x3FF), achieved) << oct << "/" << code;
      ASSERT_NEAR(f, achieved, f * 1e-9) << oct << "/" << code;
    }
  }
}

class DioClockTest : public TDioTest {};

TEST_P(DioClockTest, ClockBlockCarriesBothWordsHighByteFirst) {
  Plug(0x8008);
  const struct {
    double Read, Write;
    TBytes Block;
    double ReadBack, WriteBack;
  } cases[] = {
      {0.0, 0.0, {0x03, 0, 0, 0, 0}, 0.0, 0.0},
      {1'000'000.0, 0.0, {0x01, 0, 0, 0x9E, 0xFC}, 1'000'432.0146923783, 0.0},
      {0.0, 50'000'000.0, {0x02, 0xF4, 0xC4, 0, 0}, 0.0, 40'003'505.27596099},
      {2078.0, 500.0, {0x00, 0x00, 0x00, 0x10, 0x00}, 2078.0, 1039.0},  // a running clock at 1039 Hz
  };
  for (const auto& c : cases) {
    double read = c.Read, write = c.Write;
    ASSERT_EQ(0u, DIO_StreamSetClocks(Dev, &read, &write)) << "the stream need not be open";
    auto blocks = Requests(0xBD);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(0x40, blocks.back().Transfer.requestType);
    EXPECT_EQ(c.Block, blocks.back().Data);
    EXPECT_DOUBLE_EQ(c.ReadBack, read);
    EXPECT_DOUBLE_EQ(c.WriteBack, write);
    TTravixSimDioStream stream{};
    ASSERT_EQ(0u, TRAVIX_SimDioStream(Sim, &stream));
    EXPECT_DOUBLE_EQ(c.ReadBack, stream.readHz) << "the device decodes the frequency written back";
    EXPECT_DOUBLE_EQ(c.WriteBack, stream.writeHz);
  }
}

TEST_P(DioClockTest, BadFrequenciesAndPointersSendNothing) {
  Plug(0x8008);
  double good = 5000.0, negative = -5000.0, nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamSetClocks(Dev, &negative, &good));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamSetClocks(Dev, &good, &nan));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamSetClocks(Dev, nullptr, &good));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_StreamSetClocks(Dev, &good, nullptr));
  EXPECT_EQ(5000.0, good) << "nothing is written back";
  EXPECT_EQ(-5000.0, negative);
  EXPECT_EQ(0u, Received());
  ResetLibrary();
  Plug(0x8001);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_StreamSetClocks(Dev, &good, &good)) << "no digital stream";
  EXPECT_EQ(0u, Received());
}

DIO_ON_BOTH_PATHS(DioClockTest);

}  // namespace
}  // namespace travix::test
