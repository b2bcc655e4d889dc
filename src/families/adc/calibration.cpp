// ADC_SetCalAndSave and ADC_SetCal: tables from the device's own ground and reference, nominal
// readings, the identity or a file, loaded into the device and optionally saved. Whatever
// happens once the device's block has been read, that block is written back before returning.
#include <cctype>
#include <cstring>
#include <vector>

#include "families/adc/adc_block.h"
#include "families/adc/cal_tables.h"
#include "families/adc/scan.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "protocol/adc_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

using adc::kCalTableBytes;
using adc::TCalTable;

constexpr uint32_t kMeasureSamples = 256;
// The nominal readings of ":NORM:".
constexpr double kNominalGround = 66.0;
constexpr double kNominalReference = 65087.0;
// The bounds of ":AUTO:" readings.
constexpr double kMinReference = 61440.0;
// Bipolar zero lies at count 32768, so the ground may read from 256 counts below it to 255 above.
constexpr double kMinBipolarGround = 32512.0;
constexpr double kMaxBipolarGround = 33023.0;
constexpr double kMaxUnipolarGround = 255.0;
constexpr DWORD kSettleMs = 10;

// Calibration-mode bytes under which the two tables are loaded.
constexpr uint8_t kBipolarGround = 5;
constexpr uint8_t kUnipolarGround = 1;
constexpr uint8_t kReferenceBit = 2;

// Must be called straight after the failed call, before another system call changes the last
// error. A last error of 0 becomes ERROR_GEN_FAILURE, so a failure is never returned as success.
uint32_t SystemError() {
  DWORD error = GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

// Owns one file handle; copying is deleted because two owners would close the same handle. Open
// does not close a handle already held, so each object is opened once.
class TFile {
 public:
  TFile() = default;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile() { Close(); }
  // 0 or the system's code (31 when it gives none).
  uint32_t Open(const char* name, DWORD access, DWORD disposition) {
    hFile = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    return IsOpen() ? 0 : SystemError();
  }
  bool IsOpen() const { return hFile != INVALID_HANDLE_VALUE && hFile != nullptr; }
  HANDLE Handle() const { return hFile; }
  void Close() {
    if (IsOpen()) CloseHandle(hFile);
    hFile = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE hFile = INVALID_HANDLE_VALUE;
};

// One call's working state.
struct TCalRun {
  uint32_t Slot;
  // The configuration block the run works on, as long as the device's own. Editing it changes
  // nothing on the device until WriteScratch sends it whole.
  std::vector<uint8_t> Scratch;
  TFile Save;

  uint32_t WriteScratch() {
    uint32_t size = uint32_t(Scratch.size());
    return impl::ADC_SetConfig(Slot, Scratch.data(), &size);
  }
  // Tables are appended in load order, so a two-pass run leaves the bipolar table first and the
  // unipolar one second, 262144 bytes, the layout RunFile reads back. Without a save file this
  // succeeds and does nothing.
  uint32_t SaveTable(const TCalTable& table) {
    if (!Save.IsOpen()) return 0;
    DWORD written = 0;
    if (!WriteFile(Save.Handle(), table.data(), kCalTableBytes, &written, nullptr)) return SystemError();
    return written < kCalTableBytes ? ERROR_HANDLE_EOF : 0;
  }
  // A failed load is reported as such: a later good load or save does not hide it.
  uint32_t LoadAndSave(const TCalTable& table) {
    uint32_t code = adc::LoadTable(Slot, table);
    return code ? code : SaveTable(table);
  }

  uint32_t Measure(double& mean);
  uint32_t AutoPass(bool bBipolar, double target);
  uint32_t RunAuto();
  uint32_t RunFixed(const TCalTable& bipolar, const TCalTable& unipolar);
  uint32_t RunFile(const char* name);
};

// The mean of 256 conversions under the scratch block, none dropped.
uint32_t TCalRun::Measure(double& mean) {
  uint32_t code = WriteScratch();
  if (code) return code;
  code = VendorControlWrite(Slot, kAdcAcquireRequest, 0, kMeasureSamples, sizeof kAdcAcquireData,
                            kAdcAcquireData);
  if (code) return code;
  uint16_t samples[kMeasureSamples] = {};
  // Whatever this call stores in samples[0] is overwritten, since the bulk reads below fill the
  // array from byte 0.
  impl::ADC_GetImmediate(Slot, 0, &samples[0]);
  auto* bytes = reinterpret_cast<uint8_t*>(samples);
  uint32_t received = 0, empty = 0;
  while (received < sizeof samples) {
    uint32_t got = 0;
    code = impl::KBX_GenericBulkIn(Slot, adc::kSamplePipe, bytes + received, sizeof samples - received, &got);
    if (code) return code;  // a reading from missing samples would make a wrong table
    // Empty reads are counted over the whole measurement, not in a row: data arriving in between
    // does not reset the count.
    if (got == 0 && ++empty >= adc::kMaxEmptyReads) return ERROR_HANDLE_EOF;
    received += got;
  }
  uint64_t sum = 0;
  for (uint16_t sample : samples) sum += sample;
  mean = double(sum) / kMeasureSamples;
  return 0;
}

// Loads the identity table first so that the readings are raw counts, then loads the line through
// the measured reference and ground. The reference goes first: clearing its bit for the ground
// reading brings the mode byte back to the pass's own value, 5 or 1, and that block is in force
// when the final table is loaded.
uint32_t TCalRun::AutoPass(bool bBipolar, double target) {
  uint32_t code = WriteScratch();
  if (code == 0) code = adc::LoadTable(Slot, adc::IdentityTable());
  if (code) return code;
  Scratch[adc::kTriggerByte] = 4;
  Scratch[adc::kLimitsByte] = 0;
  Scratch[adc::kOversampleByte] = 255;
  Scratch[adc::kCalModeByte] |= kReferenceBit;
  double reference = 0, ground = 0;
  code = Measure(reference);
  if (code) return code;
  // Together with the ground bounds below, this keeps reference - ground at 28417 or more (61440 -
  // 33023), so LinearTable never divides by zero.
  if (reference < kMinReference) return ERROR_INVALID_DATA;
  Sleep(kSettleMs);
  Scratch[adc::kCalModeByte] &= uint8_t(~kReferenceBit);
  code = Measure(ground);
  if (code) return code;
  if (bBipolar ? ground < kMinBipolarGround || ground > kMaxBipolarGround : ground > kMaxUnipolarGround)
    return ERROR_INVALID_DATA;
  Sleep(kSettleMs);
  return LoadAndSave(adc::LinearTable(ground, reference, target, bBipolar));
}

// Channel 0 on a bipolar range for the first table, on a unipolar one for the second.
uint32_t TCalRun::RunAuto() {
  double target = adc::ReferenceTarget(Slot);
  Scratch[adc::kCalModeByte] = kBipolarGround;
  Scratch[0] = 1;
  uint32_t code = AutoPass(true, target);
  if (code) return code;
  Scratch[adc::kCalModeByte] = kUnipolarGround;
  Scratch[0] = 0;
  return AutoPass(false, target);
}

// The first table is sent under mode byte 5, the second under 1. The byte changed at the end of
// the loop body reaches the device only with the next WriteScratch.
uint32_t TCalRun::RunFixed(const TCalTable& bipolar, const TCalTable& unipolar) {
  Scratch[adc::kCalModeByte] = kBipolarGround;
  for (const TCalTable* table : {&bipolar, &unipolar}) {
    uint32_t code = WriteScratch();
    if (code == 0) code = LoadAndSave(*table);
    if (code) return code;
    Scratch[adc::kCalModeByte] = kUnipolarGround;
  }
  return 0;
}

// The file's size decides what it holds: under 131072 bytes is an error, from there up to 262143
// it is one table, and from 262144 on two, bipolar first; bytes past those are not read.
uint32_t TCalRun::RunFile(const char* name) {
  TFile source;
  uint32_t code = source.Open(name, GENERIC_READ, OPEN_EXISTING);
  if (code) return code;
  DWORD high = 0;
  // INVALID_FILE_SIZE can also be the true low half of a large size, so only a nonzero last error
  // marks a failure; clearing it first keeps an older error from being taken for one.
  SetLastError(0);
  DWORD low = GetFileSize(source.Handle(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return GetLastError();
  uint64_t size = uint64_t{high} << 32 | low;
  if (size < kCalTableBytes) return ERROR_HANDLE_EOF;
  TCalTable table(adc::kCalEntries);
  auto readTable = [&]() -> uint32_t {
    DWORD read = 0;
    if (!ReadFile(source.Handle(), table.data(), kCalTableBytes, &read, nullptr)) return SystemError();
    return read < kCalTableBytes ? ERROR_HANDLE_EOF : 0;
  };
  if (size < 2 * uint64_t{kCalTableBytes}) {
    // One table, loaded under the device's present block.
    code = readTable();
    source.Close();
    return code ? code : LoadAndSave(table);
  }
  Scratch[adc::kCalModeByte] = kBipolarGround;
  Scratch[0] = 1;
  for (int pass = 0; pass < 2; ++pass) {
    code = WriteScratch();
    if (code == 0) code = readTable();
    if (code == 0) code = LoadAndSave(table);
    if (code) return code;
    Scratch[adc::kCalModeByte] = kUnipolarGround;
    Scratch[0] = 0;
  }
  return 0;
}

uint32_t QueryCal(uint32_t slot) {
  uint8_t answer = 0xFF;
  uint32_t length = 1;
  uint32_t code = VendorControlRead(slot, kAdcCalQueryRequest, 0, 0, length, &answer);
  if (code) return code;
  return length == 1 && answer == kAdcCalSupported ? 0 : ERROR_NOT_SUPPORTED;
}

bool IsKeywordInAnyCase(const char* source) {
  for (const char* keyword : {":AUTO:", ":NORM:", ":1TO1:", ":NONE:"}) {
    size_t i = 0;
    while (keyword[i] && source[i] && std::toupper(uint8_t(source[i])) == keyword[i]) ++i;
    // Both strings must end together: ":auto:" matches, ":AUTO:x" and ":AUT" do not.
    if (!keyword[i] && !source[i]) return true;
  }
  return false;
}

// Keywords are matched in capitals only: ":AUTO:" measures, while ":FOO:" returns
// ERROR_MOD_NOT_FOUND without opening a file. The caller has ruled out a null source.
uint32_t RunSource(TCalRun& run, const char* source) {
  if (std::strcmp(source, ":AUTO:") == 0) return run.RunAuto();
  if (std::strcmp(source, ":NORM:") == 0) {
    double target = adc::ReferenceTarget(run.Slot);
    TCalTable table = adc::LinearTable(kNominalGround, kNominalReference, target, false);
    return run.RunFixed(table, table);
  }
  if (std::strcmp(source, ":1TO1:") == 0 || std::strcmp(source, ":NONE:") == 0) {
    TCalTable table = adc::IdentityTable();
    return run.RunFixed(table, table);
  }
  // A keyword in another letter case names a file; any other name starting with ':' is unknown.
  if (source[0] == ':' && !IsKeywordInAnyCase(source)) return ERROR_MOD_NOT_FOUND;
  return run.RunFile(source);
}

}  // namespace

uint32_t impl::ADC_QueryCal(uint32_t DeviceIndex) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!DeviceTable[DeviceIndex].bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  return QueryCal(DeviceIndex);
}

uint32_t impl::ADC_SetCal(uint32_t DeviceIndex, const char* CalFileName) {
  return ADC_SetCalAndSave(DeviceIndex, CalFileName, nullptr);
}

uint32_t impl::ADC_SetCalAndSave(uint32_t DeviceIndex, const char* CalFileName, const char* SaveFileName) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!DeviceTable[DeviceIndex].bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  if (!CalFileName) return ERROR_INVALID_PARAMETER;
  code = QueryCal(DeviceIndex);
  if (code) return code;
  TCalRun run{DeviceIndex, {}, {}};
  if (SaveFileName) {
    // Opened before the device's block is read, so a name that cannot be created ends the call
    // with no block or table changed. CREATE_ALWAYS empties an existing file here, whatever the
    // run then gives.
    code = run.Save.Open(SaveFileName, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (code) return code;
  }
  uint32_t blockBytes = DeviceTable[DeviceIndex].ConfigBytes;
  std::vector<uint8_t> entry(blockBytes);
  // Starts as zeros, not as a copy of the device's block, so the application's settings do not
  // carry over into the measurements.
  run.Scratch.assign(blockBytes, 0);
  uint32_t size = blockBytes;
  code = ADC_GetConfig(DeviceIndex, entry.data(), &size);
  if (code) return code;
  try {
    code = RunSource(run, CalFileName);
  } catch (...) {
    code = ERROR_INTERNAL_ERROR;  // the block is restored all the same
  }
  size = blockBytes;
  uint32_t restored = ADC_SetConfig(DeviceIndex, entry.data(), &size);
  // The run's own error comes first; a failed restore is reported only when the run succeeded.
  return code ? code : restored;
}

}  // namespace travix
