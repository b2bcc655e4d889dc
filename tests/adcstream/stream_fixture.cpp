/*
 * Sets up and tears down streaming tests and checks what their callbacks receive. A test registers
 * a recorder and passes the returned index as the stream's context; the callback looks the
 * recorder up by it and tallies each buffer there.
 */
#include "adcstream/stream_fixture.h"

#include <mutex>

namespace travix::test {

namespace {
std::mutex registryLock;
// Entries are never removed, so a context keeps naming the same recorder.
std::vector<TRecorder*> registry;
}  // namespace

uint32_t TRecorder::Register() {
  std::lock_guard lock(registryLock);
  registry.push_back(this);
  return uint32_t(registry.size() - 1);
}

void TRecorder::Callback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
  TRecorder* r;
  {
    // Held for the lookup only, so a hook runs without it.
    std::lock_guard lock(registryLock);
    r = registry.at(Context);
  }
  if (Flags & TRAVIX_CONT_FINAL) {
    EXPECT_EQ(nullptr, pBuf);
    EXPECT_EQ(0u, BufSize);
    r->Finals.fetch_add(1);
    return;
  }
  if (r->Finals.load()) r->bDataAfterFinal = true;
  r->Sizes.push_back(BufSize);
  r->Flags.push_back(Flags);
  if (r->bCheckSequence) {
    // NextSample carries on across calls; expected values go from 65534 back to 0, and only the
    // first mismatch is kept.
    for (uint32_t i = 0; i < BufSize / 2; ++i, ++r->NextSample)
      if (pBuf[i] != r->NextSample % kSequencePeriod && r->FirstGap == UINT64_MAX) r->FirstGap = r->NextSample;
  }
  r->Bytes.fetch_add(BufSize);
  // The count before the increment: the hook gets 0 on the first data call.
  uint32_t call = r->DataCalls.fetch_add(1);
  if (r->Hook) r->Hook(call);
}

void TStreamTest::TearDown() {
  // Workers must end before the base teardown.
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot)
    if (DeviceTable[slot].ADCContAcqWorker) ADC_BulkContinuousEnd(slot, nullptr);
  TSimTest::TearDown();
}

uint32_t TStreamTest::AttachAdc(uint32_t path, uint32_t* sim) {
  uint32_t slot = AttachAndFind(kAdcProduct, path, sim);
  // Paced, so that a slow debug or sanitizer build keeps up and ends promptly.
  EXPECT_EQ(0u, TRAVIX_SimAdcStreamMode(*sim, TRAVIX_SIM_STREAM_PACED, kTestRate));
  return slot;
}

TTravixSimAdcStream TStreamTest::SimStatus(uint32_t sim) {
  TTravixSimAdcStream status{};
  EXPECT_EQ(0u, TRAVIX_SimAdcStreamStatus(sim, &status));
  return status;
}

std::vector<uint8_t> ConfigBlock(uint32_t first, uint32_t last, uint8_t oversample, uint8_t range) {
  std::vector<uint8_t> block(20, range);
  block[16] = 0;
  block[17] = 0;
  // First channel in the low nibble, last in the high: 14 to 1 gives 0x1E.
  block[18] = uint8_t((first & 0x0F) | (last << 4));
  block[19] = oversample;
  return block;
}

std::vector<uint8_t> SampleBytes(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (uint16_t s : samples) {
    bytes.push_back(uint8_t(s));
    bytes.push_back(uint8_t(s >> 8));
  }
  return bytes;
}

}  // namespace travix::test
