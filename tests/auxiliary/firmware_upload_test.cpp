// Loading firmware into simulated devices that wait for it, and their re-enumeration.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "os/win32.h"
#include "support/hex_records.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// Uploads Intel HEX images to simulated loader devices through a list of lines such as 8040=path,
// and checks what each device received and what it became. Tests write their images into a
// temporary directory, attach loaders and call Upload, which returns the number of devices counted
// as loaded. A loaded device comes back under a new sim handle, so the transfers are read from the
// old handle and the running image from the one LoadedAs gives.
constexpr uint32_t kLoader = TRAVIX_SIM_PATH_LOADER;

class FirmwareUploadTest : public TSimTest {
 protected:
  void SetUp() override {
    TSimTest::SetUp();
    // The test name in the path keeps tests of this suite from sharing a directory, which matters
    // because TearDown deletes it with everything in it.
    Dir = std::filesystem::temp_directory_path() /
          ("travix-fw-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    TSimTest::TearDown();
  }

  std::string Write(const std::string& name, const std::string& text) const {
    std::string path = (Dir / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is used. Binary mode keeps the line ends exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // An image of two data records and an end record.
  std::string Image(const std::string& name, uint8_t tag) const {
    // The tag tells images apart after loading: it is the second byte at 0x0000 and both bytes at
    // 0x1000.
    return Write(name, HexRecord(0x0000, {0x02, tag, 0x12}) + "\r\n" + HexRecord(0x1000, {tag, tag}) + "\r\n" +
                           HexRecord(0, {}, 1) + "\r\n");
  }
  static std::vector<uint8_t> Memory(uint32_t sim, uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    // The final 0 reads the memory; a 1 there writes it.
    EXPECT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_LOADER, address, bytes.data(), size, 0));
    return bytes;
  }
  static uint32_t LoadedAs(uint32_t sim) {
    // The result is 0 for a device that has not been loaded, so the preset must differ from 0 and
    // from a plausible handle.
    uint32_t loaded = 0xFFFFFFFF;
    EXPECT_EQ(0u, TRAVIX_SimLoadedAs(sim, &loaded));
    return loaded;
  }
  static uint32_t Upload(const std::string& list) {
    // The last error is set to a nonzero value first, so finding 0 afterwards proves that the
    // upload itself resets it, even when it loads nothing.
    SetLastError(1234);
    uint32_t count = TRAVIX_UploadD15LoFirmwaresByPID(list.c_str());
    EXPECT_EQ(0u, TRAVIX_GetLastError());
    return count;
  }

  std::filesystem::path Dir;
};

TEST_F(FirmwareUploadTest, LoadsEveryListedDeviceWhichComesBackWithFirmware) {
  // One loader has bit 15 of its product ID clear and the other has it set; the single list entry
  // 8040 has to match both.
  uint32_t low = Attach(0x0040, kLoader);
  uint32_t high = Attach(0x8040, kLoader);
  uint32_t other = Attach(0x0041, kLoader);
  // This device is to come back on the WinUSB path while the other one takes the CyUSB path, which
  // the slot checks at the end rely on.
  ASSERT_EQ(0u, TRAVIX_SimLoaderTarget(low, TRAVIX_SIM_PATH_WINUSB));
  std::string fw = Image("fw.hex", 0xAB);
  EXPECT_EQ(2u, Upload("; our devices\r\n\r\n8040=" + fw));

  for (uint32_t sim : {low, high}) {
    auto log = ReadSimLog(sim);
    // The four transfers are the hold, one write for each of the two data records and the release.
    // The end record sends nothing.
    ASSERT_EQ(4u, log.size());
    EXPECT_EQ(0xE600, log[0].Transfer.value);
    EXPECT_EQ(std::vector<uint8_t>{1}, log[0].Data) << "the processor is held first";
    EXPECT_EQ(0x0000, log[1].Transfer.value);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0xAB, 0x12}), log[1].Data);
    EXPECT_EQ(0x1000, log[2].Transfer.value);
    EXPECT_EQ(0xE600, log[3].Transfer.value);
    EXPECT_EQ(std::vector<uint8_t>{0}, log[3].Data) << "and let run last";
    for (const auto& entry : log) {
      EXPECT_EQ(0x40, entry.Transfer.requestType);
      EXPECT_EQ(0xA0, entry.Transfer.request);
      EXPECT_EQ(0, entry.Transfer.index);
      EXPECT_EQ(1, entry.Transfer.cyHeaderValid) << "the loader is reached through the CyUSB driver";
      EXPECT_EQ(0u, entry.Transfer.result);
    }
    EXPECT_EQ(0u, OpenHandles(sim)) << "the loader's handle is closed";
    uint32_t loaded = LoadedAs(sim);
    ASSERT_NE(0u, loaded);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0xAB, 0x12}), Memory(loaded, 0, 3)) << "the image it runs";
  }
  EXPECT_TRUE(ReadSimLog(other).empty()) << "a product the list does not name is left alone";
  EXPECT_EQ(0u, LoadedAs(other));

  // The loaded devices are found as the product with firmware on their driver paths.
  EXPECT_EQ(3u, GetDevices());
  uint32_t pids[2] = {};
  // Both slots report 0x8040, including the device attached as 0x0040: with firmware running, bit
  // 15 is set.
  for (uint32_t slot = 0; slot < 2; ++slot) {
    uint32_t nameSize = 0, dio = 0, counters = 0;
    ASSERT_EQ(0u, QueryDeviceInfo(slot, &pids[slot], &nameSize, nullptr, &dio, &counters));
    EXPECT_EQ(0x8040u, pids[slot]);
  }
  // The WinUSB device was attached first, so this order comes from the search by path and not from
  // the order of attachment.
  EXPECT_TRUE(Slot(0).bCyUSB) << "the CyUSB path is found first";
  EXPECT_FALSE(Slot(1).bCyUSB);
}

TEST_F(FirmwareUploadTest, LaterListLineWinsWithOrWithoutBit15) {
  uint32_t sim = Attach(0x0040, kLoader);
  std::string first = Image("first.hex", 0x11), second = Image("second.hex", 0x22);
  // 8040 and 40 name the same product because bit 15 does not count, so the second line decides
  // and its tag 0x22 is found at 0x1000.
  EXPECT_EQ(1u, Upload("8040=" + first + "\n40=" + second + "\n"));
  EXPECT_EQ((std::vector<uint8_t>{0x22, 0x22}), Memory(LoadedAs(sim), 0x1000, 2));
}

TEST_F(FirmwareUploadTest, HexFilesAsToolsWriteThem) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"lower case", Lower(HexRecord(0x0200, {0xAB, 0xCD})) + "\n" + Lower(HexRecord(0, {}, 1)) + "\n"},
      {"extended-address and end records",
       HexRecord(0, {0x00, 0x00}, 4) + "\r\n" + HexRecord(0, {0x00, 0x00}, 2) + "\r\n" + HexRecord(0x0200, {0xAB, 0xCD}) +
           "\r\n" + HexRecord(0, {}, 1)},
      {"blank lines and trailing space", "\n\n" + HexRecord(0x0200, {0xAB, 0xCD}) + "\n\n" + HexRecord(0, {}, 1) + " \n "},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Attach(0x0042, kLoader);
    EXPECT_EQ(1u, Upload("42=" + Write("image.hex", c.text))) << c.what;
    EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xCD}), Memory(LoadedAs(sim), 0x0200, 2)) << c.what;
  }
}

TEST_F(FirmwareUploadTest, ObjcopyOutput) {
  if (std::system("objcopy --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is not installed";
  std::string binary;
  // The step of 7 gives 100 different byte values, wrapping at 256 (i = 37 gives 260, stored as
  // 4), so a record loaded at the wrong address would show.
  for (int i = 0; i < 100; ++i) binary += char(i * 7 + 1);  // 100 bytes: several records
  std::string in = Write("image.bin", binary), out = (Dir / "image.hex").string();
  // The quotes keep the command whole if the temporary directory has blanks in its path.
  ASSERT_EQ(0, std::system(("objcopy -I binary -O ihex '" + in + "' '" + out + "'").c_str()));
  uint32_t sim = Attach(0x0043, kLoader);
  EXPECT_EQ(1u, Upload("43=" + out));
  std::vector<uint8_t> image = Memory(LoadedAs(sim), 0, 100);
  EXPECT_EQ(std::vector<uint8_t>(binary.begin(), binary.end()), image);
}

TEST_F(FirmwareUploadTest, BadListLinesAndDamagedFilesAreSkipped) {
  std::string good = Image("good.hex", 0x33);
  std::string goodRecord = HexRecord(0x0000, {0x02, 0x33, 0x12});
  // The last checksum digit is replaced by one that is sure to differ: 0 becomes 1 and anything
  // else becomes 0.
  std::string badSum = goodRecord.substr(0, goodRecord.size() - 1) + (goodRecord.back() == '0' ? "1" : "0");
  // A good record comes first in this file and the next, so the test shows that one bad line
  // discards the whole file and not just that line.
  std::string damaged = Write("damaged.hex", goodRecord + "\n" + badSum + "\n");
  std::string colonless = Write("colonless.hex", goodRecord + "\n" + goodRecord.substr(1) + "\n");
  std::string noData = Write("nodata.hex", HexRecord(0, {}, 1));
  const struct {
    const char* what;
    std::string list;
  } cases[] = {
      {"spaces round =", "8040 = " + good},
      {"a damaged record", "8040=" + damaged},
      {"a line without its colon", "8040=" + colonless},
      {"no data record", "8040=" + noData},
      {"a missing file", "8040=" + good + ".missing"},
      {"a commented line", ";8040=" + good},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Attach(0x0040, kLoader);
    EXPECT_EQ(0u, Upload(c.list)) << c.what;
    // Bad entries are dropped before any device is touched, so not even the hold is sent.
    EXPECT_TRUE(ReadSimLog(sim).empty()) << c.what;
  }
  // A damaged later file does not replace a good earlier one: it is no entry at all.
  ResetLibrary();
  uint32_t sim = Attach(0x0040, kLoader);
  EXPECT_EQ(1u, Upload("8040=" + good + "\n8040=" + damaged));
  EXPECT_EQ((std::vector<uint8_t>{0x33, 0x33}), Memory(LoadedAs(sim), 0x1000, 2));
}

TEST_F(FirmwareUploadTest, DeviceRefusingTheHoldIsNotCounted) {
  uint32_t refusing = Attach(0x0040, kLoader);
  uint32_t willing = Attach(0x0040, kLoader);
  // The first transfer to a loader is the hold, so this single failure hits it. Both loaders have
  // the same product ID, and the refusal of one must not stop the other.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(refusing, 1, 31));
  EXPECT_EQ(1u, Upload("40=" + Image("fw.hex", 0x44)));
  EXPECT_EQ(1u, ReadSimLog(refusing).size()) << "nothing follows the refused hold";
  EXPECT_EQ(0u, LoadedAs(refusing));
  EXPECT_EQ(0u, OpenHandles(refusing));
  EXPECT_NE(0u, LoadedAs(willing));
}

TEST_F(FirmwareUploadTest, FailedChunkWritesStillCountTheDevice) {
  uint32_t sim = Attach(0x0040, kLoader);
  // The second record runs past the loader's 64 KiB: the loader refuses it.
  std::string fw = Write("fw.hex", HexRecord(0x0000, {0x55}) + "\n" + HexRecord(0xFFFF, {1, 2}) + "\n");
  // The second record starts at 0xFFFF and has two bytes, so its last byte would fall on 0x10000,
  // just past the end. The device still counts, as only a refused hold excludes it.
  EXPECT_EQ(1u, Upload("40=" + fw));
  auto log = ReadSimLog(sim);
  // In order: hold, accepted chunk, refused chunk, release.
  ASSERT_EQ(4u, log.size());
  EXPECT_NE(0u, log[2].Transfer.result) << "the refused chunk";
  EXPECT_EQ(std::vector<uint8_t>{0}, log[3].Data) << "the device is let run all the same";
}

TEST_F(FirmwareUploadTest, NoLoaderDevice) {
  // The product ID matches the list line below, so only the missing loader state keeps the device
  // from being loaded.
  AttachAndFind(0x8040, kCy);  // a device with firmware is no loader
  EXPECT_EQ(0u, Upload("8040=" + Image("fw.hex", 0x55)));
  EXPECT_EQ(0u, Upload(""));
  SetLastError(1234);
  // A null list behaves like an empty one: nothing is loaded and the last error is still reset.
  EXPECT_EQ(0u, TRAVIX_UploadD15LoFirmwaresByPID(nullptr));
  EXPECT_EQ(0u, TRAVIX_GetLastError());
  EXPECT_EQ(uint32_t(ERROR_NOT_SUPPORTED), TRAVIX_UploadFirmware());
}

}  // namespace
}  // namespace travix::test
