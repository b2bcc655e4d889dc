// The sigrok session (.sr) recording that PulseView and sigrok-cli open: a zip holding "version"
// (2), "metadata" (an ini naming the channels and the sample rate) and the channels' volts as
// float32 in members analog-1-N-M (channel N, chunk M). sigrok has no place for gaps, so
// "travix.json" beside them keeps those, the start and why the recording ended.
#include "recording.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "zip.h"

namespace travix::cli {

namespace {

// Turns raw counts into volts and writes them to a zip in chunks, one member a channel. Append
// passes samples through Joiner, which carries a partial scan over to the next call, and spreads
// whole scans over the columns of Volts; WriteChunk empties those columns together. Finish
// flushes, records what was lost, and adds the metadata and notes last. SigrokNotes and SigrokRate
// also serve the logic writer, and ReadSigrokRecording reads the notes back.
constexpr size_t kSigrokChunkBytes = 1u << 20;  // a chunk of every channel together

class TSigrokWriter final : public TRecordingWriter {
public:
  // Shares the chunk size among the columns at 4 bytes a float: 4 columns give 1,048,576 / 4 / 4 =
  // 65,536 samples each. Very wide scans still get at least 1024. The shape must have at least one
  // column, as its width is a divisor here and in Append.
  explicit TSigrokWriter(const TRecordingInfo& info)
      : Info(info), Joiner(info.Shape.Samples()), Volts(info.Shape.Samples()),
        ChunkSamples(std::max<size_t>(1024, kSigrokChunkBytes / 4 / info.Shape.Samples())) {}

  bool Open(const std::string& path) {
    if (!Zip.Open(path) || !Zip.Add("version", "2", 1)) return SetFailed(Zip.Error()), false;
    ReserveSpace(path);
    return true;
  }
  bool Append(const uint16_t* samples, size_t count, int64_t monotonicNs, int64_t utcNs) override;
  void AddGap(const TGap& gap) override { Gaps.push_back(gap); }
  void SetRate(double rate) override { Info.Rate = rate; }
  bool Finish(const std::string& endCause) override;

private:
  bool WriteChunk();
  std::string Metadata() const;
  std::string ChannelName(uint32_t column) const {
    const TScanShape& shape = Info.Shape;
    std::string name = "ch" + std::to_string(shape.Channel(column));
    // With 3 conversions a channel, column 4 gets the suffix .1, since 4 % 3 = 1.
    return shape.Conversions > 1 ? name + "." + std::to_string(column % shape.Conversions) : name;
  }
  std::string Notes(const std::string& endCause) const;

  TRecordingInfo Info;
  TScanJoiner Joiner;
  TZipWriter Zip;
  std::vector<std::vector<float>> Volts;  // a column a channel, not yet written
  size_t ChunkSamples;
  uint32_t Chunks = 0;
  uint64_t Written = 0;
  int64_t FirstArrivalNs = 0;
  std::vector<TGap> Gaps;
};

bool TSigrokWriter::Append(const uint16_t* samples, size_t count, int64_t monotonicNs, int64_t) {
  if (Failed()) return false;
  if (!FirstArrivalNs) FirstArrivalNs = monotonicNs;
  const std::vector<uint16_t>& whole = Joiner.Join(samples, count);
  const uint32_t width = Info.Shape.Samples();
  // The column follows from the position alone, so whole must begin at column 0 of a scan and hold
  // complete scans.
  for (size_t i = 0; i < whole.size(); ++i) Volts[i % width].push_back(float(Info.Shape.Volts(uint32_t(i % width), whole[i])));
  // Columns grow in step, so the first one's length stands for all.
  return Volts[0].size() < ChunkSamples || WriteChunk();
}

// Writes the held columns under one chunk number, which rises before the first Add. Written moves
// only after each column is in, so a chunk that fails halfway counts as lost in Finish.
bool TSigrokWriter::WriteChunk() {
  if (Volts[0].empty()) return true;
  ++Chunks;
  for (size_t c = 0; c < Volts.size(); ++c) {
    std::string name = "analog-1-" + std::to_string(c + 1) + "-" + std::to_string(Chunks);
    if (!Zip.Add(name, Volts[c].data(), Volts[c].size() * sizeof(float))) return SetFailed(Zip.Error()), false;
  }
  Written += Volts[0].size();
  for (auto& column : Volts) column.clear();
  return true;
}

std::string TSigrokWriter::Metadata() const {
  std::string text = "[global]\nsigrok version=0.5.2\n\n[device 1]\n";
  // With no rate known the key is left out.
  if (Info.Rate > 0) text += "samplerate=" + SigrokRate(Info.Rate) + "\n";
  text += "total analog=" + std::to_string(Volts.size()) + "\n";
  for (uint32_t c = 0; c < Volts.size(); ++c) {
    text += "analog" + std::to_string(c + 1) + "=" + ChannelName(c) + "\n";
  }
  return text;
}

// Adds the channels with their ranges; ReadSigrokRecording prefers this list to the metadata's
// names when the counts match.
std::string TSigrokWriter::Notes(const std::string& endCause) const {
  nlohmann::json channels = nlohmann::json::array();
  for (uint32_t c = 0; c < Volts.size(); ++c) {
    double low = 0, high = 0;
    Info.Shape.Range(c, low, high);
    channels.push_back({{"name", ChannelName(c)}, {"range_low_volts", low}, {"range_high_volts", high}, {"unit", "V"}});
  }
  nlohmann::json doc = SigrokNotes(Info, Written, Gaps, endCause);
  doc["channels"] = channels;
  return doc.dump(2) + "\n";
}

bool TSigrokWriter::Finish(const std::string& endCause) {
  bool bData = !Failed() && WriteChunk();
  if (!bData) {
    // Scans joined but not written: 100,000 joined with 65,536 written leave a gap of 34,464 at
    // 65,536.
    AddGap({Written, Joiner.Scans() - Written, "not written: " + Error()});
    ReleaseSpace();
    Zip.Recover();
  }
  // Samples of an unfinished scan are never written; they show up as one lost scan after the last
  // whole one.
  if (Joiner.Left()) AddGap({Joiner.Scans(), 1, "the last scan was incomplete (" + std::to_string(Joiner.Left()) + " samples)"});
  // Must come before Notes, which stores it: a failure replaces "complete" and is appended to
  // another cause.
  std::string cause = bData ? endCause : endCause == "complete" ? Error() : endCause + "; " + Error();
  std::string metadata = Metadata(), notes = Notes(cause);
  bool bNotes = Zip.Add("metadata", metadata.data(), metadata.size()) && Zip.Add("travix.json", notes.data(), notes.size());
  bool bClosed = Zip.Close();
  ReleaseSpace();
  if (!bNotes || !bClosed) SetFailed(Zip.Error());
  return bData && bNotes && bClosed;
}

}  // namespace

// These keys are what ReadSigrokRecording looks up, so renaming one here makes it read as its
// default there.
nlohmann::json SigrokNotes(const TRecordingInfo& info, uint64_t samples, const std::vector<TGap>& gaps,
                           const std::string& endCause) {
  nlohmann::json rows = nlohmann::json::array();
  for (const TGap& gap : gaps)
    rows.push_back({{"first_sample", gap.FirstSample}, {"samples_lost", gap.SamplesLost}, {"cause", gap.Cause}});
  return {{"device", {{"slot", info.Slot}, {"product_id", info.ProductId}, {"name", info.Name},
                      {"serial_number", info.Serial}, {"driver_path", info.Driver}}},
          {"library_version", info.LibraryVersion}, {"sample_rate", info.Rate},
          {"start_utc", UtcText(info.StartUtcNs)}, {"start_utc_ns", info.StartUtcNs},
          {"start_monotonic_ns", info.StartMonotonicNs}, {"samples", samples},
          {"gaps", rows}, {"end_cause", endCause}};
}

// Rounds to whole hertz and moves up a unit only while nothing is lost: 250,000 gives "250 kHz",
// 1,500,000 gives "1500 kHz" and 1,234,567 stays in Hz.
std::string SigrokRate(double rate) {
  uint64_t hz = uint64_t(std::llround(rate));
  const char* units[] = {"Hz", "kHz", "MHz", "GHz"};
  int unit = 0;
  while (unit < 3 && hz >= 1000 && hz % 1000 == 0) hz /= 1000, ++unit;
  return std::to_string(hz) + " " + units[unit];
}

std::unique_ptr<TRecordingWriter> OpenSigrokWriter(const std::string& path, const TRecordingInfo& info, std::string& error) {
  auto writer = std::make_unique<TSigrokWriter>(info);
  if (!writer->Open(path)) {
    error = "cannot write " + path + ": " + writer->Error();
    return nullptr;
  }
  return writer;
}

}  // namespace travix::cli
