// Every long-running operation against every fault a device can throw at it: unplugged after 1,
// 2, 5 or 20 more transfers, or one failed transfer (121, the driver's time-out). Each case must
// end within a bounded time with the operation's documented code for that fault, deliver what it
// delivers in order, and either deliver or report the bytes the device still held. The ASan
// build runs the same cases under LeakSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "adcstream/stream_fixture.h"
#include "families/counter/monitor_thread.h"
#include "support/hex_records.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::test {
namespace {

struct TFault {
  const char* Name;
  uint32_t UnplugAfter;  // 0: a failed transfer instead
  uint32_t Code;         // what a transfer meeting the fault reports through the library
};
constexpr TFault kFaults[] = {
    {"unplug after 1", 1, ERROR_DEVICE_REMOVED},  {"unplug after 2", 2, ERROR_DEVICE_REMOVED},
    {"unplug after 5", 5, ERROR_DEVICE_REMOVED},  {"unplug after 20", 20, ERROR_DEVICE_REMOVED},
    {"failed transfer", 0, ERROR_SEM_TIMEOUT},
};

void Inject(uint32_t sim, const TFault& fault) {
  if (fault.UnplugAfter)
    ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, fault.UnplugAfter));
  else
    ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, fault.Code));
}

// True when a transfer since the log was last cleared ended with the result.
bool MetResult(uint32_t sim, uint32_t result) {
  uint32_t count = 0;
  EXPECT_EQ(0u, TRAVIX_SimLogCount(sim, &count));
  for (uint32_t entry = 0; entry < count; ++entry) {
    TTravixSimTransfer transfer{};
    uint32_t size = 0;
    TRAVIX_SimLogEntry(sim, entry, &transfer, nullptr, &size);
    if (transfer.result == result) return true;
  }
  return false;
}
// True when a transfer since the log was last cleared found the device gone.
bool MetUnplug(uint32_t sim) { return MetResult(sim, ERROR_DEVICE_NOT_CONNECTED); }

// Runs a blocking call with a bound: the case fails (and the call is left to end on its own)
// when it has not returned in a minute.
template <class F>
auto Bounded(F call) {
  auto pending = std::async(std::launch::async, call);
  EXPECT_EQ(std::future_status::ready, pending.wait_for(std::chrono::seconds(60))) << "no return within 60 s";
  return pending.get();
}

class FaultMatrixTest : public TStreamTest {
 public:  // the operations, for the table of the test
  uint32_t Plug(uint32_t pid, uint32_t* sim) { return AttachAndFind(pid, kWin, sim); }

  // Continuous acquisition with a callback: the fault ends it, the final call follows, and the
  // end reports the fault; every sample delivered came in order.
  void ContinuousWithCallback(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = AttachAdc(kWin, &sim);
    TRecorder recorder;
    ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
    ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 3; }));
    Inject(sim, fault);
    ASSERT_TRUE(Eventually([&] { return recorder.Finals.load() == 1; })) << "the fault ends the acquisition";
    uint32_t status = 0;
    const uint32_t code = Bounded([&] { return ADC_BulkContinuousEnd(slot, &status); });
    EXPECT_EQ(fault.Code, status);
    EXPECT_EQ(fault.UnplugAfter ? ERROR_DEVICE_REMOVED : 0u, code);
    EXPECT_TRUE(recorder.WholeSequence());
    EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
  }

  // The fault meets the end itself (the stop request, the held-bytes query or their read): the
  // end reports it, or, when it reports success, every sample the device sent was delivered.
  void ContinuousEnding(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = AttachAdc(kWin, &sim);
    TRecorder recorder;
    ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
    ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 3; }));
    ASSERT_EQ(0u, TRAVIX_SimLogClear(sim));
    Inject(sim, fault);
    uint32_t status = 0;
    const uint32_t code = Bounded([&] { return ADC_BulkContinuousEnd(slot, &status); });
    // An unplug counted in transfers may come after the end's last one: the end then rightly
    // succeeds, with every sample delivered (checked below).
    if (!fault.UnplugAfter || MetUnplug(sim)) {
      EXPECT_TRUE(code == fault.Code || status == fault.Code) << "end " << code << ", status " << status;
    }
    if (MetUnplug(sim)) {
      EXPECT_EQ(ERROR_DEVICE_REMOVED, code) << "the device left during the end";
    }
    EXPECT_TRUE(recorder.WholeSequence());
    EXPECT_EQ(1u, recorder.Finals.load());
    if (code == 0 && status == 0) {
      EXPECT_EQ(SimStatus(sim).samplesSent * 2, recorder.Bytes.load()) << "held bytes delivered";
    }
  }

  // A ring read by ADC_ReadData: the reads stop finding scans once the fault ended the
  // acquisition, and the end reports the fault.
  void RingWithReadData(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = AttachAdc(kWin, &sim);
    ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, 65536, 0));
    std::vector<uint8_t> block = ConfigBlock(0, 0, 0, 0);
    std::vector<double> volts(4096);
    uint32_t scans = 16;
    ASSERT_EQ(0u, ADC_ReadData(slot, block.data(), &scans, volts.data(), 5.0));
    Inject(sim, fault);
    // A read may also time out because a loaded machine let the device fall behind: only a
    // time-out once the fault was met (or the removal's own code) ends the reading.
    uint32_t code = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool bFaultMet = fault.UnplugAfter == 0 && MetResult(sim, fault.Code);
      scans = 256;
      code = Bounded([&] { return ADC_ReadData(slot, block.data(), &scans, volts.data(), 0.01); });
      if (code == 0 || code == ERROR_INVALID_DATA || (code == ERROR_TIMEOUT && !bFaultMet)) continue;
      break;
    }
    // An ended acquisition ends the wait; a removed device is reported at once.
    EXPECT_EQ(fault.UnplugAfter ? ERROR_DEVICE_REMOVED : ERROR_TIMEOUT, code);
    uint32_t status = 0;
    const uint32_t end = Bounded([&] { return ADC_BulkContinuousEnd(slot, &status); });
    EXPECT_TRUE(end == fault.Code || status == fault.Code) << "end " << end << ", status " << status;
    EXPECT_FALSE(Slot(slot).pRingAcqData);
  }

  // A bulk acquisition larger than the fault lets through, read in small blocks: the poll
  // reports the fault, and what arrived before it lies in order at the buffer's start.
  void BulkAcquisition(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(kAdcProduct, &sim);
    ASSERT_EQ(0u, TRAVIX_SetStreamingBlockSize(slot, 512));
    std::vector<uint16_t> sent(1u << 16), samples(sent.size(), 0);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint16_t(i + 1);
    ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 0xFFFFFFFF));  // the first read waits for the data
    ASSERT_EQ(0u, ADC_BulkAcquire(slot, uint32_t(samples.size() * 2), samples.data()));
    Inject(sim, fault);
    ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, sent.data(), uint32_t(sent.size() * 2)));
    uint32_t left = 1, code = 0;
    ASSERT_TRUE(Eventually([&] { return (code = ADC_BulkPoll(slot, &left)) != 0 || left == 0; }));
    EXPECT_EQ(fault.Code, code);
    size_t arrived = 0;
    while (arrived < samples.size() && samples[arrived] != 0) ++arrived;
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + arrived, sent.begin())) << "in order";
    EXPECT_TRUE(std::all_of(samples.begin() + arrived, samples.end(), [](uint16_t s) { return s == 0; }));
  }

  // Digital stream out: a frame far longer than the fault lets through fails, and the stream's
  // close (or the frame) reports it.
  void DigitalStreamOut(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(0x8008, &sim);
    ASSERT_EQ(0u, DIO_StreamOpen(slot, 0));
    ASSERT_EQ(0u, TRAVIX_SetStreamingBlockSize(slot, 256));
    std::vector<uint16_t> frame(256 * 64);
    Inject(sim, fault);
    uint32_t bytes = 0;
    const uint32_t code = Bounded([&] { return DIO_StreamFrame(slot, uint32_t(frame.size()), frame.data(), &bytes); });
    EXPECT_EQ(ERROR_HANDLE_EOF, code) << "a full-size piece failed";
    EXPECT_LT(bytes, frame.size() * 2);
    const uint32_t close = DIO_StreamClose(slot);
    EXPECT_EQ(fault.UnplugAfter ? ERROR_DEVICE_REMOVED : 0u, close);
  }

  // Digital stream in: what arrived before the fault is the device's count, in order.
  void DigitalStreamIn(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(0x8008, &sim);
    ASSERT_EQ(0u, DIO_StreamOpen(slot, 1));
    ASSERT_EQ(0u, TRAVIX_SetStreamingBlockSize(slot, 256));
    std::vector<uint16_t> frame(256 * 64, 0xAAAA);
    Inject(sim, fault);
    uint32_t bytes = 0;
    const uint32_t code = Bounded([&] { return DIO_StreamFrame(slot, uint32_t(frame.size()), frame.data(), &bytes); });
    EXPECT_EQ(ERROR_HANDLE_EOF, code);
    for (uint32_t i = 0; i < bytes / 2; ++i) ASSERT_EQ(uint16_t(i), frame[i]) << "sample " << i;
    EXPECT_EQ(fault.UnplugAfter ? ERROR_DEVICE_REMOVED : 0u, DIO_StreamClose(slot));
  }

  // The DAC stream: frames queued for the worker; the fault surfaces at a later frame or at the
  // close, which still ends the worker.
  void DacStream(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(0x4001, &sim);
    double rate = 100000;
    ASSERT_EQ(0u, DACOutputOpen(slot, &rate));
    // A frame is points x channels samples: room for the most channels a point can have.
    constexpr uint32_t kPoints = 512;
    std::vector<uint16_t> frame(kPoints * 64, 0x0800);
    Inject(sim, fault);
    uint32_t code = 0;
    for (int i = 0; i < 2000 && (code == 0 || code == ERROR_NOT_READY); ++i) {
      if (code == ERROR_NOT_READY) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the queue is full
      code = DACOutputFrame(slot, kPoints, frame.data());
    }
    const uint32_t close = Bounded([&] { return DACOutputClose(slot, 0); });
    if (fault.UnplugAfter) {
      EXPECT_TRUE(code == fault.Code || close == fault.Code) << "frame " << code << ", close " << close;
    } else {
      // The worker goes on past the block the device refused (the loop may stop on a full
      // queue), and the close reports that lost block.
      EXPECT_TRUE(code == 0 || code == ERROR_NOT_READY) << code;
      EXPECT_EQ(fault.Code, close);
    }
    EXPECT_FALSE(Slot(slot).bDACOpen);
  }

  // The pulse-width monitor ends once its device is gone and survives a failed read; stopping it
  // frees it either way.
  void PulseWidthMonitor(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(0x8020, &sim);
    ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
    Inject(sim, fault);
    TCtrMonitorThread* monitor = Slot(slot).CtrMonitorThread.Get();
    if (fault.UnplugAfter) {
      EXPECT_TRUE(Eventually([&] { return monitor->ExitCode() != STILL_ACTIVE; })) << "it ends";
    } else {
      EXPECT_TRUE(Eventually([&] { return ReadSimLog(sim).size() > 10; })) << "it goes on after a failed read";
      EXPECT_EQ(DWORD(STILL_ACTIVE), monitor->ExitCode());
    }
    EXPECT_EQ(0u, Bounded([&] { return CTR_StopMeasuringPulseWidth(slot); }));
    EXPECT_FALSE(Slot(slot).CtrMonitorThread);
  }

  // Waiting for gate events while more keep coming: the waits return them in order until the
  // fault, which the wait that meets it reports.
  void GateWait(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(0x8020, &sim);
    ASSERT_EQ(0u, CTR_SetWaitGates(slot, 0, 1));
    std::vector<uint8_t> events;
    for (uint16_t v = 1; v <= 100; ++v) events.insert(events.end(), {uint8_t(v), uint8_t(v >> 8)});
    ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x82, events.data(), uint32_t(events.size())));
    Inject(sim, fault);
    uint16_t expected = 1, value = 0;
    uint32_t code = 0;
    while ((code = Bounded([&] { return CTR_WaitForGate(slot, 0, &value); })) == 0) {
      ASSERT_EQ(expected, value) << "events in order";
      ++expected;
    }
    EXPECT_EQ(fault.Code, code);
    EXPECT_LT(expected, 100) << "the fault came before the events ran out";
  }

  // Firmware for a loader device: the hold, 40 records and the run. A refused hold or a device
  // that leaves part-way is not counted as loaded, and nothing more is sent after the fault.
  void FirmwareLoad(const TFault& fault) {
    const uint32_t sim = Attach(0x0040, TRAVIX_SIM_PATH_LOADER);
    Inject(sim, fault);
    std::string image;
    for (uint16_t record = 0; record < 40; ++record) image += HexRecord(uint16_t(record * 16), std::vector<uint8_t>(16, 0xA5)) + "\n";
    image += HexRecord(0, {}, 1) + "\n";
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("travix-fault-fw-" + std::to_string(std::random_device{}()) + ".hex");
    std::ofstream(path, std::ios::binary) << image;
    const std::string list = "40=" + path.string();
    const uint32_t loaded = Bounded([&] { return TRAVIX_UploadD15LoFirmwaresByPID(list.c_str()); });
    std::filesystem::remove(path);
    EXPECT_EQ(0u, loaded);
    uint32_t runningAs = 0;
    EXPECT_EQ(0u, TRAVIX_SimLoadedAs(sim, &runningAs));
    EXPECT_EQ(0u, runningAs) << "the device never ran the image";
    EXPECT_EQ(fault.UnplugAfter + 1, ReadSimLog(sim).size()) << "the transfers that passed and the one that met the fault";
    EXPECT_EQ(0u, OpenHandles(sim)) << "the loader's handle is closed";
  }

  // A 1 MiB flash write goes out in 256 pieces; the fault stops it with its code.
  void LargeFlashWrite(const TFault& fault) {
    uint32_t sim = 0;
    uint32_t slot = Plug(0x8060, &sim);
    std::vector<uint8_t> data(1u << 20, 0x5A);
    Inject(sim, fault);
    EXPECT_EQ(fault.Code, Bounded([&] { return TRAVIX_FlashWrite(slot, 0, uint32_t(data.size()), data.data()); }));
  }
};

struct TOperation {
  const char* Name;
  void (FaultMatrixTest::*Run)(const TFault&);
};
const TOperation kOperations[] = {
    {"BulkAcquisition", &FaultMatrixTest::BulkAcquisition},
    {"ContinuousWithCallback", &FaultMatrixTest::ContinuousWithCallback},
    {"ContinuousEnding", &FaultMatrixTest::ContinuousEnding},
    {"RingWithReadData", &FaultMatrixTest::RingWithReadData},
    {"DacStream", &FaultMatrixTest::DacStream},
    {"DigitalStreamIn", &FaultMatrixTest::DigitalStreamIn},
    {"DigitalStreamOut", &FaultMatrixTest::DigitalStreamOut},
    {"PulseWidthMonitor", &FaultMatrixTest::PulseWidthMonitor},
    {"GateWait", &FaultMatrixTest::GateWait},
    {"LargeFlashWrite", &FaultMatrixTest::LargeFlashWrite},
    {"FirmwareLoad", &FaultMatrixTest::FirmwareLoad},
};
void PrintTo(const TOperation& operation, std::ostream* out) { *out << operation.Name; }

// One row of the matrix per operation (each its own test, so a slow sanitizer build stays
// within the per-test time limit), every fault in it.
class FaultMatrix : public FaultMatrixTest, public ::testing::WithParamInterface<TOperation> {};

TEST_P(FaultMatrix, EndsWithTheFaultsCode) {
  for (const TFault& fault : kFaults) {
    SCOPED_TRACE(fault.Name);
    ResetLibrary();
    (this->*GetParam().Run)(fault);
    for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
      ADC_BulkContinuousEnd(slot, nullptr);
      CTR_StopMeasuringPulseWidth(slot);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultMatrix, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<TOperation>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace travix::test
