// The HDF5 recording: raw counts in chunks of about 256 KiB written from the consumer as they
// fill, the buffers' arrival times, the gaps, and why the recording ended. The file is flushed
// every second, so a crash or a pulled cable leaves a file that opens with what came before.
#include "recording.h"

#ifdef TRAVIX_HAVE_HDF5

#include <algorithm>
#include <mutex>

#include "hdf5_handle.h"

namespace travix::cli {

namespace {

using h5::THandle;

constexpr size_t kChunkBytes = 256 << 10;
constexpr int64_t kFlushEveryNs = 1000000000;

struct TStampRow {
  uint64_t Sample;
  int64_t MonotonicNs, UtcNs;
};
struct TGapRow {
  uint64_t FirstSample, SamplesLost;
  const char* Cause;
};

THandle StampType() {
  THandle type(H5Tcreate(H5T_COMPOUND, sizeof(TStampRow)), H5Tclose);
  H5Tinsert(type.get(), "sample", HOFFSET(TStampRow, Sample), H5T_NATIVE_UINT64);
  H5Tinsert(type.get(), "monotonic_ns", HOFFSET(TStampRow, MonotonicNs), H5T_NATIVE_INT64);
  H5Tinsert(type.get(), "utc_ns", HOFFSET(TStampRow, UtcNs), H5T_NATIVE_INT64);
  return type;
}

THandle GapType() {
  THandle type(H5Tcreate(H5T_COMPOUND, sizeof(TGapRow)), H5Tclose);
  H5Tinsert(type.get(), "first_sample", HOFFSET(TGapRow, FirstSample), H5T_NATIVE_UINT64);
  H5Tinsert(type.get(), "samples_lost", HOFFSET(TGapRow, SamplesLost), H5T_NATIVE_UINT64);
  H5Tinsert(type.get(), "cause", HOFFSET(TGapRow, Cause), h5::StringType().get());
  return type;
}

// An empty dataset of `width` columns that grows by rows, in chunks of `chunkRows`.
THandle GrowingDataset(hid_t group, const char* name, hid_t type, hsize_t width, hsize_t chunkRows, bool bCompress) {
  hsize_t dims[2] = {0, width}, most[2] = {H5S_UNLIMITED, width}, chunk[2] = {chunkRows, width};
  int rank = width ? 2 : 1;
  if (!width) most[0] = H5S_UNLIMITED;
  THandle space(H5Screate_simple(rank, dims, most), H5Sclose);
  THandle create(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  H5Pset_chunk(create.get(), rank, chunk);
  if (bCompress && H5Zfilter_avail(H5Z_FILTER_DEFLATE) > 0) {
    H5Pset_shuffle(create.get());
    H5Pset_deflate(create.get(), 1);  // the fastest level: most of deflate's gain on counts, at a fraction of the time
  }
  // Whole chunks are written at once: a cache would only hold a failed chunk back for the close to retry.
  THandle access(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
  H5Pset_chunk_cache(access.get(), H5D_CHUNK_CACHE_NSLOTS_DEFAULT, 0, H5D_CHUNK_CACHE_W0_DEFAULT);
  return THandle(H5Dcreate2(group, name, type, space.get(), H5P_DEFAULT, create.get(), access.get()), H5Dclose);
}

// Appends `rows` rows to a growing dataset.
bool AppendRows(hid_t dataset, hid_t type, const void* data, hsize_t rows, hsize_t width) {
  if (!rows) return true;
  int rank = width ? 2 : 1;
  hsize_t dims[2] = {0, width};
  THandle old(H5Dget_space(dataset), H5Sclose);
  H5Sget_simple_extent_dims(old.get(), dims, nullptr);
  hsize_t start[2] = {dims[0], 0}, count[2] = {rows, width};
  dims[0] += rows;
  if (!h5::Kept(H5Dset_extent(dataset, dims) >= 0)) return false;
  THandle space(H5Dget_space(dataset), H5Sclose);
  THandle memory(H5Screate_simple(rank, count, nullptr), H5Sclose);
  if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0) return false;
  return h5::Kept(H5Dwrite(dataset, type, memory.get(), space.get(), H5P_DEFAULT, data) >= 0);
}

// The file the writers of several devices share. Each device's consumer is its own thread and
// Debian's HDF5 is built without thread safety, so every HDF5 call holds the one lock.
struct TSharedFile {
  std::mutex Lock;
  THandle File;
  size_t Writing = 0;                   // writers not yet finished; the last one closes the file
  std::vector<int64_t> FirstArrivalNs;  // each device's first buffer (monotonic), 0 until it comes
};

// How far apart the devices' first buffers arrived; -1 when fewer than two came.
int64_t FirstArrivalSpread(const std::vector<int64_t>& arrivals) {
  int64_t first = INT64_MAX, last = INT64_MIN;
  size_t came = 0;
  for (int64_t at : arrivals)
    if (at) first = std::min(first, at), last = std::max(last, at), ++came;
  return came < 2 ? -1 : last - first;
}

class THdf5Writer final : public TRecordingWriter {
public:
  THdf5Writer(const TRecordingInfo& info, std::shared_ptr<TSharedFile> shared, size_t index)
      : Info(info), Joiner(info.Shape.Samples()), Shared(std::move(shared)), Index(index) {}

  bool Create(const std::string& path);
  bool Open(const std::string& path);
  bool Append(const uint16_t* samples, size_t count, int64_t monotonicNs, int64_t utcNs) override;
  void AddGap(const TGap& gap) override { Gaps.push_back(gap); }
  void SetRate(double rate) override { Info.Rate = rate; }
  bool Finish(const std::string& endCause) override;

private:
  bool DescribeDevice(hid_t group);
  bool DescribeChannels(hid_t dataset);
  bool DescribeLines(hid_t dataset);
  bool WriteHeld(bool bAll);
  bool WriteTables();
  bool Check(bool bOk, const char* what) {
    if (!bOk) SetFailed(std::string(what) + ": " + h5::KeptError());
    return bOk;
  }

  bool CloseFile();

  TRecordingInfo Info;
  TScanJoiner Joiner;
  std::shared_ptr<TSharedFile> Shared;
  size_t Index;  // the device's place among the file's writers
  THandle Group, Counts, Stamps;
  std::vector<uint16_t> Held;  // whole scans not yet written
  std::vector<TStampRow> StampsHeld;
  std::vector<TGap> Gaps;
  hsize_t ChunkRows = 1;
  uint64_t Written = 0;  // rows in the file
  int64_t LastFlushNs = 0;
};

// Makes the file and its root attributes; the first writer's part.
bool THdf5Writer::Create(const std::string& path) {
  THandle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  // The file's own lock is left to HDF5's defaults; EXCL keeps a file made meanwhile from being replaced.
  Shared->File = THandle(H5Fcreate(path.c_str(), Info.bForce ? H5F_ACC_TRUNC : H5F_ACC_EXCL, H5P_DEFAULT, access.get()), H5Fclose);
  if (!Check(bool(Shared->File), "create")) return false;
  ReserveSpace(path);
  return Check(h5::SetInt(Shared->File.get(), "travix_format_version", kHdf5FormatVersion) &&
                   h5::SetText(Shared->File.get(), "writer", Info.LibraryVersion),
               "attributes");
}

// The device's group in the shared file, with its acquisition's datasets.
bool THdf5Writer::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(Shared->Lock);
  if (Index == 0 && !Create(path)) return false;
  const hid_t file = Shared->File.get();
  const uint32_t width = Info.Shape.Samples();
  ChunkRows = std::max<hsize_t>(1, kChunkBytes / 2 / width);
  THandle device(H5Gcreate2(file, ("device_" + std::to_string(Info.Slot)).c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                 H5Gclose);
  if (!Check(bool(device), "group")) return false;
  Group = THandle(H5Gcreate2(device.get(), "acquisition_0", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
  Counts = GrowingDataset(Group.get(), "counts", H5T_STD_U16LE, width, ChunkRows, Info.bCompress);
  THandle stampType = StampType();
  Stamps = GrowingDataset(Group.get(), "timestamps", stampType.get(), 0, 1024, false);
  if (!Check(Group && Counts && Stamps, "datasets")) return false;
  bool bOk = DescribeDevice(device.get()) &&
             DescribeChannels(Counts.get()) && h5::SetDouble(Group.get(), "sample_rate", Info.Rate) &&
             h5::SetText(Group.get(), "start_utc", UtcText(Info.StartUtcNs)) &&
             h5::SetInt(Group.get(), "start_utc_ns", Info.StartUtcNs) &&
             h5::SetInt(Group.get(), "start_monotonic_ns", Info.StartMonotonicNs) &&
             h5::SetText(Group.get(), "end_cause", "recording");
  LastFlushNs = MonotonicNs();
  ++Shared->Writing;
  return Check(bOk, "attributes") && Check(H5Fflush(file, H5F_SCOPE_LOCAL) >= 0, "flush");
}

bool THdf5Writer::DescribeDevice(hid_t group) {
  return h5::SetUnsigned(group, "slot", Info.Slot) && h5::SetUnsigned(group, "product_id", Info.ProductId) &&
         h5::SetText(group, "name", Info.Name) && h5::SetText(group, "serial_number", Info.Serial) &&
         h5::SetText(group, "driver_path", Info.Driver) && h5::SetText(group, "library_version", Info.LibraryVersion);
}

// A column a channel (and conversion): its name, input range and the line from counts to volts.
bool THdf5Writer::DescribeChannels(hid_t dataset) {
  const TScanShape& shape = Info.Shape;
  std::vector<std::string> names, units;
  std::vector<uint32_t> channels, conversions;
  std::vector<double> low, high, gain, offset;
  if (Info.bDigital) return DescribeLines(dataset);
  for (uint32_t column = 0; column < shape.Samples(); ++column) {
    uint32_t channel = shape.Channel(column), conversion = column % shape.Conversions;
    names.push_back("ch" + std::to_string(channel) + (shape.Conversions > 1 ? "." + std::to_string(conversion) : ""));
    units.push_back("V");
    channels.push_back(channel);
    conversions.push_back(conversion);
    double from = 0, to = 0;
    shape.Range(column, from, to);
    low.push_back(from);
    high.push_back(to);
    offset.push_back(from);
    gain.push_back((high.back() - low.back()) / 65536.0);
  }
  return h5::SetTexts(dataset, "channel_names", names) && h5::SetUnsigneds(dataset, "channels", channels) &&
         h5::SetUnsigneds(dataset, "conversions", conversions) && h5::SetTexts(dataset, "unit", units) &&
         h5::SetDoubles(dataset, "range_low_volts", low) && h5::SetDoubles(dataset, "range_high_volts", high) &&
         h5::SetDoubles(dataset, "volts_gain", gain) && h5::SetDoubles(dataset, "volts_offset", offset) &&
         h5::SetText(dataset, "volts", "volts = volts_offset + volts_gain * counts") &&
         h5::SetDouble(dataset, "sample_rate", Info.Rate);
}

// The digital stream's one column of words: the same attributes, so readers of counts read it,
// with "lines" naming bit k of a word, and a gain of 1 that leaves the words as they are.
bool THdf5Writer::DescribeLines(hid_t dataset) {
  std::vector<std::string> lines;
  for (uint32_t line = 0; line < 16; ++line) lines.push_back("D" + std::to_string(line));
  return h5::SetTexts(dataset, "channel_names", {"D0-D15"}) && h5::SetUnsigneds(dataset, "channels", {0}) &&
         h5::SetUnsigneds(dataset, "conversions", {0}) && h5::SetTexts(dataset, "unit", {"bits"}) &&
         h5::SetTexts(dataset, "lines", lines) && h5::SetDoubles(dataset, "range_low_volts", {0.0}) &&
         h5::SetDoubles(dataset, "range_high_volts", {0.0}) && h5::SetDoubles(dataset, "volts_gain", {1.0}) &&
         h5::SetDoubles(dataset, "volts_offset", {0.0}) &&
         h5::SetText(dataset, "volts", "none: each count is a word of the lines, bit k being line Dk") &&
         h5::SetDouble(dataset, "sample_rate", Info.Rate);
}

bool THdf5Writer::Append(const uint16_t* samples, size_t count, int64_t monotonicNs, int64_t utcNs) {
  if (Failed()) return false;
  std::lock_guard<std::mutex> lock(Shared->Lock);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // this thread's stack too: failures are reported once, by the tool
  if (!Shared->FirstArrivalNs[Index]) Shared->FirstArrivalNs[Index] = monotonicNs;
  StampsHeld.push_back({Joiner.Scans(), monotonicNs, utcNs});
  const std::vector<uint16_t>& whole = Joiner.Join(samples, count);
  Held.insert(Held.end(), whole.begin(), whole.end());
  if (Held.size() / Info.Shape.Samples() < ChunkRows) return true;
  if (!WriteHeld(false)) return false;
  if (monotonicNs - LastFlushNs < kFlushEveryNs) return true;
  LastFlushNs = monotonicNs;
  return WriteTables() && Check(H5Fflush(Shared->File.get(), H5F_SCOPE_LOCAL) >= 0, "flush");
}

// Writes the whole chunks held (or every row held, at the end).
bool THdf5Writer::WriteHeld(bool bAll) {
  const hsize_t width = Info.Shape.Samples(), rows = Held.size() / width;
  const hsize_t writing = bAll ? rows : rows / ChunkRows * ChunkRows;
  if (!Check(AppendRows(Counts.get(), H5T_NATIVE_UINT16, Held.data(), writing, width), "write")) return false;
  Held.erase(Held.begin(), Held.begin() + ptrdiff_t(writing * width));
  Written += writing;
  return true;
}

bool THdf5Writer::WriteTables() {
  THandle type = StampType();
  bool bOk = AppendRows(Stamps.get(), type.get(), StampsHeld.data(), StampsHeld.size(), 0);
  StampsHeld.clear();
  return Check(bOk, "timestamps");
}

bool THdf5Writer::Finish(const std::string& endCause) {
  std::lock_guard<std::mutex> lock(Shared->Lock);
  if (!Shared->File || !Group) return false;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  bool bData = !Failed() && WriteHeld(true) && WriteTables();
  if (!bData) ReleaseSpace();
  if (!bData) {
    // Rows the file could not take: none of them is claimed, and their loss is a gap.
    hsize_t dims[2] = {Written, Info.Shape.Samples()};
    H5Dset_extent(Counts.get(), dims);
    AddGap({Written, Joiner.Scans() - Written, "not written: " + Error()});
    // The arrival times of the rows kept still go in, in the room the reserve gave back.
    std::erase_if(StampsHeld, [this](const TStampRow& row) { return row.Sample >= Written; });
    WriteTables();
  }
  if (Joiner.Left()) AddGap({Joiner.Scans(), 1, "the last scan was incomplete (" + std::to_string(Joiner.Left()) + " samples)"});
  std::vector<TGapRow> rows;
  for (const TGap& gap : Gaps) rows.push_back({gap.FirstSample, gap.SamplesLost, gap.Cause.c_str()});
  THandle gapType = GapType();
  THandle gaps = GrowingDataset(Group.get(), "gaps", gapType.get(), 0, 64, false);
  // What ended it is kept even after a failed write: the reader sees why the data stops where it does.
  std::string cause = Failed() && endCause == "complete" ? Error() : Failed() ? endCause + "; " + Error() : endCause;
  bool bTables = gaps && AppendRows(gaps.get(), gapType.get(), rows.data(), rows.size(), 0) &&
                 h5::SetText(Group.get(), "end_cause", cause) &&
                 h5::SetUnsigned(Group.get(), "samples", Written) && h5::SetDouble(Group.get(), "sample_rate", Info.Rate) &&
                 h5::SetDouble(Counts.get(), "sample_rate", Info.Rate);
  Check(bTables, "closing");
  gaps.Reset(), Counts.Reset(), Stamps.Reset(), Group.Reset();
  bool bClosed = --Shared->Writing ? H5Fflush(Shared->File.get(), H5F_SCOPE_LOCAL) >= 0 : CloseFile();
  ReleaseSpace();
  return bData && bTables && bClosed;
}

// The last writer to finish: how far apart the devices started, then the close.
bool THdf5Writer::CloseFile() {
  const hid_t file = Shared->File.get();
  bool bSpread = Shared->FirstArrivalNs.size() < 2 ||
                 h5::SetInt(file, "first_sample_spread_ns", FirstArrivalSpread(Shared->FirstArrivalNs));
  H5Fflush(file, H5F_SCOPE_LOCAL);
  return Check(bSpread, "closing") && Check(h5::Kept(Shared->File.Reset()), "close");
}

}  // namespace

TRecordingWriters OpenHdf5Writers(const std::string& path, const std::vector<TRecordingInfo>& infos, std::string& error) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported once, by the tool
  auto shared = std::make_shared<TSharedFile>();
  shared->FirstArrivalNs.assign(infos.size(), 0);
  TRecordingWriters writers;
  for (size_t i = 0; i < infos.size(); ++i) {
    auto writer = std::make_unique<THdf5Writer>(infos[i], shared, i);
    if (!writer->Open(path)) {
      error = "cannot write " + path + ": " + writer->Error();
      return {};
    }
    writers.push_back(std::move(writer));
  }
  return writers;
}

}  // namespace travix::cli

#else

namespace travix::cli {

TRecordingWriters OpenHdf5Writers(const std::string& path, const std::vector<TRecordingInfo>&, std::string& error) {
  error = "cannot write " + path + ": this travix was built without HDF5 (use .csv, raw or .sr)";
  return {};
}

}  // namespace travix::cli

#endif
