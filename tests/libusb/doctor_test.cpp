// travix doctor and travix udev-rule on the emulated bus.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cmd_doctor.h"
#include "cmd_udev_rule.h"
#include "libusb/libusb_fixture.h"

namespace travix::test {
namespace {

// What a command printed, and its exit status.
struct TOutput {
  int Status;
  std::string Text;
};

// Runs one command with its Out pointed at a memory stream and returns what it wrote together with
// its status. Options are taken by value, so the redirect stays in this copy and never reaches the
// caller's object.
template <class TOptions, class TRun>
TOutput Capture(TOptions options, TRun run) {
  char* text = nullptr;
  size_t size = 0;
  options.Out = open_memstream(&text, &size);
  int status = run(options);
  // open_memstream brings text and size up to date only on a flush or close, so the stream is
  // closed before the string is built. The buffer is then the caller's to free.
  std::fclose(options.Out);
  TOutput output{status, std::string(text, size)};
  std::free(text);
  return output;
}

class TLibusbDoctor : public TLibusbTest {
 protected:
  // Left set, XDG_CONFIG_HOME would point later tests at a removed directory. A test that never
  // made Dir is fine here, since remove_all takes a missing path as nothing to do.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(Dir);
    TLibusbTest::TearDown();
  }
  std::filesystem::path Dir = std::filesystem::temp_directory_path() /
                              ("travix-doctor-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
};

TEST_F(TLibusbDoctor, WithoutVendorIdsItSaysWhatToSetAndShowsTheVendorToAllow) {
  PutOnBus(Attach(0x8040, kWin));
  std::filesystem::create_directories(Dir);
  setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);  // no usb.conf there
  // SetUp has set this variable to 1209, so it is removed here. With no usb.conf under Dir either,
  // both sources of vendor IDs are gone.
  unsetenv("TRAVIX_USB_VENDORS");
  TOutput doctor = Capture(cli::TDoctorOptions{}, cli::RunDoctor);
  EXPECT_EQ(1, doctor.Status);
  EXPECT_NE(std::string::npos, doctor.Text.find("none set")) << doctor.Text;
  EXPECT_NE(std::string::npos, doctor.Text.find("TRAVIX_USB_VENDORS")) << doctor.Text;
  EXPECT_NE(std::string::npos, doctor.Text.find("1209:8040  a product of ours under vendor 1209")) << doctor.Text;
  TOutput rule = Capture(cli::TUdevRuleOptions{}, cli::RunUdevRule);
  EXPECT_EQ(1, rule.Status);
  EXPECT_EQ("", rule.Text);
}

TEST_F(TLibusbDoctor, WithVendorIdsItReportsReadyAndWaitingDevices) {
  PutOnBus(Attach(0x8040, kWin));
  // The second device waits for firmware and takes no slot, which is why the mask below is 1 and
  // not 3, yet the doctor must still list it.
  PutOnBus(Attach(0x0040, TRAVIX_SIM_PATH_LOADER));
  EXPECT_EQ(1u, GetDevices()) << "the library holds the first; the doctor says so rather than fail to open it";
  TOutput doctor = Capture(cli::TDoctorOptions{}, cli::RunDoctor);
  EXPECT_EQ(0, doctor.Status) << doctor.Text;
  EXPECT_NE(std::string::npos, doctor.Text.find("vendor IDs  1209  (from TRAVIX_USB_VENDORS)")) << doctor.Text;
  EXPECT_NE(std::string::npos, doctor.Text.find("1209:8040  ready")) << doctor.Text;
  EXPECT_NE(std::string::npos, doctor.Text.find("1209:0040  waiting for firmware")) << doctor.Text;
  EXPECT_NE(std::string::npos, doctor.Text.find("libusb      1.")) << doctor.Text;

  // 1209 is still a good entry, but zz is no hex number; one bad entry is enough to turn the
  // status into 1.
  setenv("TRAVIX_USB_VENDORS", "1209,zz", 1);
  EXPECT_EQ(1, Capture(cli::TDoctorOptions{}, cli::RunDoctor).Status) << "a bad entry needs fixing";
}

TEST_F(TLibusbDoctor, TheUdevRulesGrantAccessAndLoadFirmware) {
  setenv("TRAVIX_USB_VENDORS", "1209,04b4", 1);
  std::filesystem::create_directories(Dir);
  // Four kinds of line: a comment, a product with bit 15 set, one without it, and a line that is
  // no entry. The last is dropped and the command still ends with 0.
  std::ofstream(Dir / "fw.list") << "; our products\n8040=/opt/fw/8040.hex\n0041=/opt/fw/41.hex\nbad line\n";
  cli::TUdevRuleOptions options;
  options.Group = "plugdev";
  options.FirmwareList = (Dir / "fw.list").string();
  options.TravixPath = "/usr/bin/travix";
  TOutput rule = Capture(options, cli::RunUdevRule);
  ASSERT_EQ(0, rule.Status);
  // The access rule is looked for under 04b4 and the load rule under 1209, so between them both
  // configured vendors are seen to get rules.
  const std::string access = "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"04b4\", "
                             "TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n";
  EXPECT_NE(std::string::npos, rule.Text.find(access)) << rule.Text;
  // The list names 8040, but a device without firmware shows 0x8040 with bit 15 cleared, 0x0040,
  // so the rule must match that. The entry 0041 has no bit 15 and stays as it is. RUN passes the
  // list file, not the hex file.
  const std::string load = "ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"0040\", RUN+=\"/usr/bin/travix firmware load " +
                           options.FirmwareList + "\"\n";
  EXPECT_NE(std::string::npos, rule.Text.find(load)) << "the loader answers without bit 15\n" << rule.Text;
  EXPECT_NE(std::string::npos, rule.Text.find("ATTR{idProduct}==\"0041\"")) << rule.Text;
  EXPECT_EQ(std::string::npos, rule.Text.find("bad")) << rule.Text;
}

}  // namespace
}  // namespace travix::test
