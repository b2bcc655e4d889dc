// The analog input's costs against a zero-latency simulated device: one scan of 64 channels at
// 1024 samples (block read and write, acquire, start, sample read, averaging and volts), the
// computation of one calibration table, and a whole nominal calibration (two tables of 65 blocks
// each, with their notices).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "families/adc/cal_tables.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

uint32_t PlugIn() {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  uint32_t sim = 0;
  if (TRAVIX_SimAttach(0x8045, 1, 1, "bench", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  travix::EnumerateDevices();
  uint32_t index = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(index)) std::abort();
  return index;
}

void BM_ScanV64Channels(benchmark::State& state) {
  uint32_t slot = PlugIn();
  if (ADC_SetScanLimits(slot, 0, 63) || ADC_SetOversample(slot, 255)) std::abort();
  double volts[64];
  for (auto _ : state) {
    if (ADC_GetScanV(slot, volts)) std::abort();
    benchmark::DoNotOptimize(volts);
  }
  state.SetItemsProcessed(state.iterations() * 1024);  // samples
}
BENCHMARK(BM_ScanV64Channels);

void BM_LinearTable(benchmark::State& state) {
  for (auto _ : state) {
    travix::adc::TCalTable table = travix::adc::LinearTable(32768.0, 63000.0, 65102.80704, true);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * 65536);  // entries
}
BENCHMARK(BM_LinearTable);

void BM_NormCalibration(benchmark::State& state) {
  uint32_t slot = PlugIn();
  for (auto _ : state)
    if (ADC_SetCal(slot, ":NORM:")) std::abort();
}
BENCHMARK(BM_NormCalibration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
