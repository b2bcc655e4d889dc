// Port configuration: the two whole forms, the query and the masked form.
#include "dio/dio_fixture.h"

namespace travix::test {
namespace {

// These tests check each configuration call from three sides: the request the simulated device
// logged, the state the device ended up in, and the library's own image of the outputs. The image
// is not read directly; a single-bit write sends it whole, so the data of the last 0x10 request
// shows it. The plugged product decides how many port, direction and tristate bytes there are, and
// with them the length of each data stage. The whole forms travel as request 0x12, the query as
// 0x13 and the masked form as 0x1F.
class DioConfigureTest : public TDioTest {
 protected:
  // An empty list is reported as a test failure and answered with an empty transfer, because
  // taking the last element of an empty vector is undefined. The checks that follow then fail
  // instead of crashing.
  TLoggedTransfer Last(uint8_t request) const {
    auto found = Requests(request);
    EXPECT_FALSE(found.empty());
    return found.empty() ? TLoggedTransfer{} : found.back();
  }
  TBytes LastWrite() const { return Last(0x10).Data; }
};

TEST_P(DioConfigureTest, ConfigureSendsDataDirectionAndPadding) {
  const struct {
    uint32_t Pid;
    int8_t Flag;
    uint16_t Value;
    size_t Length;  // ports + 2 x direction bytes
  } cases[] = {
      {0x8001, 0, 0x0000, 4 + 1 + 1},   // 4 ports, one direction bit per port
      {0x8001, -1, 0xFFFF, 4 + 1 + 1},  // the flag widens as a signed byte
      {0x8001, 1, 0x0001, 4 + 1 + 1},
      {0x8004, 0x7F, 0x007F, 4 + 4 + 4},  // 32 direction bits
      {0x8005, 0, 0x0000, 3 + 1 + 1},     // 4 direction bits
  };
  for (const auto& c : cases) {
    ResetLibrary();
    Plug(c.Pid);
    uint8_t direction[4] = {0x0F, 0xF0, 0x3C, 0xC3};
    uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(0u, DIO_Configure(Dev, c.Flag, direction, data)) << c.Pid;
    TLoggedTransfer sent = Last(0x12);
    EXPECT_EQ(0x40, sent.Transfer.requestType);
    EXPECT_EQ(c.Value, sent.Transfer.value) << c.Pid << " flag " << int(c.Flag);
    EXPECT_EQ(0, sent.Transfer.index);
    ASSERT_EQ(c.Length, sent.Data.size()) << c.Pid;
    uint32_t ports = c.Pid == 0x8005 ? 3 : 4;
    // What remains after the port bytes is split evenly between direction and padding: (12 - 4) /
    // 2 = 4 for 0x8004, (5 - 3) / 2 = 1 for 0x8005.
    size_t directionBytes = (c.Length - ports) / 2;
    EXPECT_EQ(TBytes(data, data + ports), TBytes(sent.Data.begin(), sent.Data.begin() + ports));
    EXPECT_EQ(TBytes(direction, direction + directionBytes),
              TBytes(sent.Data.begin() + ports, sent.Data.begin() + ports + directionBytes));
    // The padding is as long as the direction block and has to be zero.
    EXPECT_EQ(TBytes(directionBytes, 0), TBytes(sent.Data.end() - directionBytes, sent.Data.end()));
    EXPECT_EQ(TBytes(direction, direction + directionBytes), Item(TRAVIX_SIM_DIO_DIRECTION));
    ASSERT_EQ(0u, DIO_Write1(Dev, 0, 0));
    data[0] = 0x10;
    EXPECT_EQ(TBytes(data, data + ports), LastWrite()) << "the configured data became the image";
  }
}

TEST_P(DioConfigureTest, ConfigureExCarriesTheTristateMask) {
  Plug(0x800C);  // 4 ports, 4 direction bits, 2 tristate bits
  uint8_t direction = 0x0A, data[4] = {1, 2, 3, 4}, tristate = 0x02;
  ASSERT_EQ(0u, DIO_ConfigureEx(Dev, &direction, data, &tristate));
  TLoggedTransfer sent = Last(0x12);
  // Six bytes: four of data, one of direction and one of tristate mask. No padding follows in this
  // form.
  ExpectSetup(sent, 0x40, 0, 4, 6);  // the index carries the number of ports
  EXPECT_EQ(TBytes({1, 2, 3, 4, 0x0A, 0x02}), sent.Data);
  uint8_t readDirection = 0, readTristate = 0;
  ASSERT_EQ(0u, DIO_ConfigurationQuery(Dev, &readDirection, &readTristate));
  EXPECT_EQ(0x0A, readDirection);
  EXPECT_EQ(0x02, readTristate);
  // The reply is one direction byte followed by one tristate byte, hence the length of 2.
  ExpectSetup(Last(0x13), 0xC0, 0, 4, 2);
}

TEST_P(DioConfigureTest, CapabilityAndPointerChecksComeBeforeAnyRequest) {
  Plug(0x8008);  // one port, no tristate control
  uint8_t bytes[8] = {};
  // The pointers are valid here, so the missing capability alone explains the refusal.
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_ConfigureEx(Dev, bytes, bytes, bytes));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_ConfigurationQuery(Dev, bytes, bytes)) << "ports alone do not do";
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_ConfigureMasked(Dev, bytes, bytes, bytes, bytes, bytes, bytes));
  // The plain form works on this product, so its null checks can be reached without plugging
  // another one.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_Configure(Dev, 0, nullptr, bytes));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_Configure(Dev, 0, bytes, nullptr));
  EXPECT_EQ(0u, Received());
  ResetLibrary();
  // This product has tristate control, so the calls get past the capability check and on to the
  // pointers.
  Plug(0x8001);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_ConfigureEx(Dev, bytes, bytes, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_ConfigurationQuery(Dev, nullptr, bytes));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_ConfigurationQuery(Dev, bytes, nullptr));
  EXPECT_EQ(0u, Received());
}

TEST_P(DioConfigureTest, FailedQueryLeavesTheMasks) {
  Plug(0x8001);
  // Recognisable values, to show that a failed query does not overwrite the caller's bytes.
  uint8_t direction = 0x77, tristate = 0x77;
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(31u, DIO_ConfigurationQuery(Dev, &direction, &tristate));
  EXPECT_EQ(0x77, direction);
  EXPECT_EQ(0x77, tristate);
}

// Masked configuration on a product with 4 ports, 1 direction byte and 1 tristate byte: the
// data stage is direction mask, values, data mask, values, tristate mask, values.
TEST_P(DioConfigureTest, MaskedFillsEveryMissingGroup) {
  uint8_t dv[1] = {0x05}, dm[1] = {0x0C};
  uint8_t pv[4] = {0xAA, 0xBB, 0xCC, 0xDD}, pm[4] = {0xF0, 0x0F, 0xFF, 0x00};
  uint8_t tv[1] = {0x01}, tm[1] = {0x03};
  // A missing mask beside given values becomes 0xFF, so every bit applies. Missing values become
  // 0x00 for direction and tristate but 0xFF for data. When both halves are missing, the direction
  // and data masks are 0 and change nothing, but the tristate mask is 0xFF with values of 0, which
  // clears the tristate bits.
  const struct {
    const char* What;
    uint8_t *Dv, *Dm, *Pv, *Pm, *Tv, *Tm;
    TBytes Stage;
  } cases[] = {
      {"all given", dv, dm, pv, pm, tv, tm,
       {0x0C, 0x05, 0xF0, 0x0F, 0xFF, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x03, 0x01}},
      {"values only", dv, nullptr, pv, nullptr, tv, nullptr,
       {0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0x01}},
      {"masks only", nullptr, dm, nullptr, pm, nullptr, tm,
       {0x0C, 0x00, 0xF0, 0x0F, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00}},
      {"nothing", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"data only", nullptr, nullptr, pv, pm, nullptr, nullptr,
       {0x00, 0x00, 0xF0, 0x0F, 0xFF, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0x00}},
  };
  Plug(0x8001);
  for (const auto& c : cases) {
    ASSERT_EQ(0u, DIO_ConfigureMasked(Dev, c.Dv, c.Dm, c.Pv, c.Pm, c.Tv, c.Tm)) << c.What;
    TLoggedTransfer sent = Last(0x1F);
    // Twelve bytes: a mask and a value for one direction, four data and one tristate byte, 2 x (1
    // + 4 + 1). Unlike the whole form, the index does not carry the port count.
    ExpectSetup(sent, 0x40, 0, 0, 12);
    EXPECT_EQ(c.Stage, sent.Data) << c.What;
  }
}

// The image follows the device: only bits under the data mask change, in both.
TEST_P(DioConfigureTest, MaskedKeepsTheImageEqualToTheOutputs) {
  Plug(0x8001);
  uint8_t start[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_EQ(0u, DIO_WriteAll(Dev, start));
  uint8_t pv[4] = {0xAA, 0xBB, 0xCC, 0xDD}, pm[4] = {0xF0, 0x0F, 0xFF, 0x00};
  // The cases run on one device and build on each other. The first turns 12 34 56 78 into A2 3B CC
  // 78, the second keeps that, the third gives F2 3F FF 78, and the last replaces every port with
  // its values.
  const struct {
    const char* What;
    uint8_t *Values, *Mask;
  } cases[] = {
      {"values under a mask", pv, pm},
      {"no data group (values would be 0xFF)", nullptr, nullptr},
      {"mask only (values would be 0xFF)", nullptr, pm},
      {"values only (every bit)", pv, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0u, DIO_ConfigureMasked(Dev, nullptr, nullptr, c.Values, c.Mask, nullptr, nullptr)) << c.What;
    // The outputs are read before the write below. That write sends the image to the device, so
    // reading afterwards would hide a difference between the two.
    TBytes outputs = Area(TRAVIX_SIM_AREA_DIO_OUT, 4);
    ASSERT_EQ(0u, DIO_Write1(Dev, 0, outputs[0] & 1)) << c.What;  // sends the image, changing nothing
    EXPECT_EQ(outputs, LastWrite()) << c.What;
  }
  EXPECT_EQ(TBytes({0xAA, 0xBB, 0xCC, 0xDD}), Area(TRAVIX_SIM_AREA_DIO_OUT, 4));
}

TEST_P(DioConfigureTest, MaskedGroupsReachTheDevice) {
  Plug(0x8004);  // 4 direction bytes
  // The values are all ones, so the resulting direction must equal the mask: one bit in the first
  // byte and one in the third.
  uint8_t dv[4] = {0xFF, 0xFF, 0xFF, 0xFF}, dm[4] = {0x01, 0x00, 0x80, 0x00};
  ASSERT_EQ(0u, DIO_ConfigureMasked(Dev, dv, dm, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(TBytes({0x01, 0x00, 0x80, 0x00}), Item(TRAVIX_SIM_DIO_DIRECTION));
  // A mask and a value for each of four data, four direction and one tristate byte make 18.
  EXPECT_EQ(2u * (4 + 4 + 1), Last(0x1F).Data.size());
  // With no mask given the tristate mask is 0xFF, so this value is applied in full and sets the
  // bit that the next call clears.
  uint8_t tv = 1;
  ASSERT_EQ(0u, DIO_ConfigureMasked(Dev, nullptr, nullptr, nullptr, nullptr, &tv, nullptr));
  EXPECT_EQ(TBytes({0x01}), Item(TRAVIX_SIM_DIO_TRISTATE));
  ASSERT_EQ(0u, DIO_ConfigureMasked(Dev, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(TBytes({0x00}), Item(TRAVIX_SIM_DIO_TRISTATE)) << "a missing tristate group clears them all";
  EXPECT_EQ(TBytes({0x01, 0x00, 0x80, 0x00}), Item(TRAVIX_SIM_DIO_DIRECTION)) << "a missing group changes nothing";
}

DIO_ON_BOTH_PATHS(DioConfigureTest);

}  // namespace
}  // namespace travix::test
