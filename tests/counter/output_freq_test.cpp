// The output frequency: the divisor search on a table of frequencies, the counts loaded, the
// frequency written back, and the cases that send modes only or nothing.
#include <cctype>
#include <cmath>
#include <limits>

#include "families/counter/counter.h"
#include "counter/counter_fixture.h"

namespace travix::test {
namespace {

struct TFrequencyCase {
  const char* Name;
  uint32_t Product;
  double Asked;
  uint16_t A, B;  // counts of counters 1 and 2
  double Produced;
};

void PrintTo(const TFrequencyCase& c, std::ostream* out) { *out << c.Name << " (" << c.Asked << " Hz)"; }

constexpr double k10MHz = 10e6;
const double kSlowest10MHz = k10MHz / (65535.0 * 65535.0);

const TFrequencyCase kFrequencies[] = {
    {"exact square root", kCtr5, 1000, 100, 100, 1000},
    {"quarter of the clock", kCtr5, k10MHz / 4, 2, 2, 2.5e6},
    {"the whole clock", kCtr5, k10MHz, 2, 2, 2.5e6},
    {"just below a quarter", kCtr5, k10MHz / 4.5, 2, 2, 2.5e6},
    // Products 992 (b 32, 31), then 1000 at b 25, 20, 8, 5, 4, 2: the first of equal errors stays.
    {"equal errors keep the larger b", kCtr5, k10MHz / 1000.4, 40, 25, 10000},
    {"exact hit below the root", kCtr5, 10000, 40, 25, 10000},
    {"nearest product", kCtr5, 12345.678, 30, 27, 12345.67901234568},
    // The square root of 6.25 is 2.5, which rounds to 2 (ties to even), so b = 2 and a = 3.
    {"square root on a tie", kCtr5, 1.6e6, 3, 2, k10MHz / 6},
    // 65537 * 3 hits the ratio exactly, but a = 65537 is past the stop: the best before it wins.
    {"search stops past 65535", kCtr5, k10MHz / 196611, 494, 398, 50.86159542652534},
    {"large exact pair", kCtr5, 0.01, 32000, 31250, 0.01},
    {"3 MHz clock", kCtr3, 1000, 60, 50, 1000},
    {"3 MHz inexact", kCtr3, 7, 891, 481, 7.000007000007},
    {"slowest pair exactly", kCtr5, kSlowest10MHz, 65535, 65535, kSlowest10MHz},
    // The search gives 100000 and 100000; the counters take the slowest pair instead.
    {"below the slowest pair", kCtr5, 0.001, 65535, 65535, kSlowest10MHz},
    {"far below the slowest pair", kCtr5, 1e-9, 65535, 65535, kSlowest10MHz},
};

class OutputFrequencyTest : public TCounterTest, public testing::WithParamInterface<TFrequencyCase> {};

TEST_P(OutputFrequencyTest, LoadsTheSearchedCountsAndWritesBackWhatTheyMake) {
  const TFrequencyCase& c = GetParam();
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(c.Product, kWin, &sim);
  for (uint32_t block : {0u, 1u}) {
    TRAVIX_SimLogClear(sim);
    double hz = c.Asked;
    ASSERT_EQ(0u, CTR_StartOutputFreq(slot, block, &hz));
    EXPECT_DOUBLE_EQ(c.Produced, hz);
    std::vector<TSetup> sent = Requests(sim);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ((TSetup{0x40, 0x23, uint16_t(0x7400 | block), c.A, 0}), sent[0]) << "counter 1, mode 2";
    EXPECT_EQ((TSetup{0x40, 0x23, uint16_t(0xB600 | block), c.B, 0}), sent[1]) << "counter 2, mode 3";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFrequencyTest, testing::ValuesIn(kFrequencies),
                         [](const testing::TestParamInfo<TFrequencyCase>& info) {
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The search itself, as the other families use it: divisors past 16 bits are its answer for very
// low frequencies; only the counts form clamps them.
TEST(CounterDivisors, SearchAndCounts) {
  double hz = 0.001;
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(FindCounterDivisors(k10MHz, hz, a, b));
  EXPECT_EQ(100000u, a);
  EXPECT_EQ(100000u, b);
  hz = 0.001;
  uint16_t ca = 0, cb = 0;
  ASSERT_TRUE(FindCounterCounts(k10MHz, hz, ca, cb));
  EXPECT_EQ(65535, ca);
  EXPECT_DOUBLE_EQ(kSlowest10MHz, hz);
  // Results that leave 32 bits, and NaN, are refused with nothing changed.
  for (double bad : {std::nan(""), 1e-300}) {
    hz = bad;
    a = b = 7;
    EXPECT_FALSE(FindCounterDivisors(k10MHz, hz, a, b)) << bad;
    EXPECT_EQ(7u, a);
  }
}

// At 0 Hz or below only the modes go out and the frequency stays as asked; a frequency the
// search refuses sends nothing.
TEST_F(CounterTest, OutputFrequencyWithoutCounts) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr5, kCy, &sim);
  for (double asked : {0.0, -0.0, -5.0, -std::numeric_limits<double>::infinity()}) {
    TRAVIX_SimLogClear(sim);
    double hz = asked;
    EXPECT_EQ(0u, CTR_StartOutputFreq(slot, 2, &hz)) << asked;
    EXPECT_EQ(asked, hz);
    EXPECT_EQ((std::vector<TSetup>{{0x40, 0x21, 0x7402, 0, 0}, {0x40, 0x21, 0xB602, 0, 0}}), Requests(sim)) << asked;
  }
  TRAVIX_SimLogClear(sim);
  double hz = std::nan("");
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_StartOutputFreq(slot, 0, &hz));
  EXPECT_TRUE(std::isnan(hz));
  hz = 1e-300;
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_StartOutputFreq(slot, 0, &hz));
  EXPECT_EQ(1e-300, hz);
  EXPECT_TRUE(Requests(sim).empty());
}

// Only the second request's result counts; the frequency written back stays either way.
TEST_F(CounterTest, OutputFrequencyReportsTheSecondRequest) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr1, kWin, &sim);
  EXPECT_EQ(487u, CTR_StartOutputFreq(slot, 1, nullptr)) << "the block comes before the pointer";
  double hz = 1000;
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, ERROR_GEN_FAILURE));
  EXPECT_EQ(0u, CTR_StartOutputFreq(slot, 0, &hz));
  EXPECT_EQ(1000, hz);
  TRAVIX_SimLogClear(sim);
  hz = 2000;
  // The first request goes through, the second fails.
  ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, 1));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, CTR_StartOutputFreq(slot, 0, &hz));
  EXPECT_EQ(2000, hz);
}

}  // namespace
}  // namespace travix::test
