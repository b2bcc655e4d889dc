// The sigrok session (.sr) of the digital stream: sixteen logic channels D0..D15, bit k of a word
// being line Dk. The words go as they came, little-endian with unitsize 2, in members logic-1-N
// (chunk N), which is how PulseView and sigrok-cli keep logic data. "travix.json" keeps what
// sigrok has no place for, as for the analog sessions.
#include "recording.h"

#include <nlohmann/json.hpp>

#include "zip.h"

namespace travix::cli {

namespace {

// Writes 16-bit words into a zip as they arrive. Append splits them into bytes in Held, and
// WriteChunk moves Held to a new member once it reaches the chunk size. Finish flushes the rest,
// then adds the metadata and notes, which come last because they need the final rate, gaps and end
// cause. After a failure Append takes no more, yet Finish still tries to close a readable archive
// with the members already written.
constexpr size_t kLogicChunkBytes = 1u << 20;
constexpr uint32_t kLines = 16;

class TSigrokLogicWriter final : public TRecordingWriter {
public:
  explicit TSigrokLogicWriter(const TRecordingInfo& info) : Info(info) { Held.reserve(kLogicChunkBytes); }

  bool Open(const std::string& path) {
    if (!Zip.Open(path) || !Zip.Add("version", "2", 1)) return SetFailed(Zip.Error()), false;
    ReserveSpace(path);
    return true;
  }
  bool Append(const uint16_t* words, size_t count, int64_t, int64_t) override {
    if (Failed()) return false;
    for (size_t i = 0; i < count; ++i) {  // little-endian whatever the host
      Held.push_back(uint8_t(words[i]));
      Held.push_back(uint8_t(words[i] >> 8));
    }
    Taken += count;
    // The size is tested after the whole call is taken, so a chunk may be larger than
    // kLogicChunkBytes but never splits a word.
    return Held.size() < kLogicChunkBytes || WriteChunk();
  }
  void AddGap(const TGap& gap) override { Gaps.push_back(gap); }
  void SetRate(double rate) override { Info.Rate = rate; }
  bool Finish(const std::string& endCause) override;

private:
  bool WriteChunk() {
    if (Held.empty()) return true;
    std::string name = "logic-1-" + std::to_string(++Chunks);
    if (!Zip.Add(name, Held.data(), Held.size())) return SetFailed(Zip.Error()), false;
    // Counted in words of two bytes, and only once the member is in; Taken - Written is then what
    // is still held or lost.
    Written += Held.size() / 2;
    Held.clear();
    return true;
  }
  std::string Metadata() const;
  std::string Notes(const std::string& endCause) const;

  TRecordingInfo Info;
  TZipWriter Zip;
  std::vector<uint8_t> Held;
  uint32_t Chunks = 0;
  uint64_t Written = 0, Taken = 0;
  std::vector<TGap> Gaps;
};

std::string TSigrokLogicWriter::Metadata() const {
  std::string text = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n";
  text += "total probes=" + std::to_string(kLines) + "\n";
  if (Info.Rate > 0) text += "samplerate=" + SigrokRate(Info.Rate) + "\n";
  text += "total analog=0\n";
  // Probes count from 1 but lines from 0: probe1=D0 up to probe16=D15.
  for (uint32_t line = 0; line < kLines; ++line)
    text += "probe" + std::to_string(line + 1) + "=D" + std::to_string(line) + "\n";
  return text + "unitsize=2\n";
}

std::string TSigrokLogicWriter::Notes(const std::string& endCause) const {
  nlohmann::json doc = SigrokNotes(Info, Written, Gaps, endCause);
  doc["lines"] = "D0..D15: bit k of each 16-bit word is line Dk";
  return doc.dump(2) + "\n";
}

bool TSigrokLogicWriter::Finish(const std::string& endCause) {
  bool bData = !Failed() && WriteChunk();
  if (!bData) {
    // Records the words that were taken but not written: with 600,000 taken and 524,288 written,
    // the gap starts at 524,288 and is 75,712 long. It must come before Notes, which lists the
    // gaps.
    AddGap({Written, Taken - Written, "not written: " + Error()});
    ReleaseSpace();
    Zip.Recover();
  }
  // A failure replaces "complete" but is appended to another cause, so the reason for stopping
  // isn't lost.
  std::string cause = bData ? endCause : endCause == "complete" ? Error() : endCause + "; " + Error();
  std::string metadata = Metadata(), notes = Notes(cause);
  bool bNotes = Zip.Add("metadata", metadata.data(), metadata.size()) && Zip.Add("travix.json", notes.data(), notes.size());
  bool bClosed = Zip.Close();
  ReleaseSpace();
  if (!bNotes || !bClosed) SetFailed(Zip.Error());
  return bData && bNotes && bClosed;
}

}  // namespace

std::unique_ptr<TRecordingWriter> OpenSigrokLogicWriter(const std::string& path, const TRecordingInfo& info, std::string& error) {
  auto writer = std::make_unique<TSigrokLogicWriter>(info);
  if (!writer->Open(path)) {
    error = "cannot write " + path + ": " + writer->Error();
    return nullptr;
  }
  return writer;
}

}  // namespace travix::cli
