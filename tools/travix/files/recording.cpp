// What every recording shares: the file kind, the clocks, the spare room, whole scans.
#include "recording.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace travix::cli {

namespace {

// Picks the writer for a path by its extension and supplies what the writers share: clock
// readings, UTC text, a reserve file and the joining of split scans. OpenRecording goes through
// OpenRecordings, so one device and several meet the same checks. The reserve's path doubles as
// its state: empty means there is nothing to remove.
bool EndsWith(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  // Only the path's characters are lowered, so the tail must be given in lower case; ".H5" then
  // matches ".h5".
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
  return true;
}

}  // namespace

TFileKind FileKindOf(const std::string& path) {
  if (EndsWith(path, ".h5") || EndsWith(path, ".hdf5")) return TFileKind::Hdf5;
  if (EndsWith(path, ".sr")) return TFileKind::Sigrok;
  return TFileKind::Text;
}

// Its zero point is arbitrary, so only differences between readings mean anything; clock
// adjustments do not move it.
int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t UtcNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string UtcText(int64_t utcNs) {
  std::time_t seconds = std::time_t(utcNs / 1000000000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[48];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // The remainder is padded to nine digits: 1000000005 ns gives 1970-01-01T00:00:01.000000005Z.
  std::snprintf(text + n, sizeof text - n, ".%09lldZ", static_cast<long long>(utcNs % 1000000000));
  return text;
}

TRecordingWriters OpenRecordings(const std::string& path, const std::vector<TRecordingInfo>& infos, std::string& error) {
  std::error_code ignored;
  // Checked before a writer is opened, and only the first entry's force flag is consulted.
  if (!infos.empty() && !infos[0].bForce && std::filesystem::exists(path, ignored)) {
    error = path + " exists; --force replaces it";
    return {};
  }
  if (FileKindOf(path) == TFileKind::Hdf5) return OpenHdf5Writers(path, infos, error);
  if (infos.size() != 1) {
    error = "several devices record into one .h5 file only, not " + path;
    return {};
  }
  TRecordingWriters writers;
  auto open = infos[0].bDigital ? OpenSigrokLogicWriter : OpenSigrokWriter;
  if (auto writer = open(path, infos[0], error)) writers.push_back(std::move(writer));
  return writers;
}

std::unique_ptr<TRecordingWriter> OpenRecording(const std::string& path, const TRecordingInfo& info, std::string& error) {
  TRecordingWriters writers = OpenRecordings(path, {info}, error);
  return writers.empty() ? nullptr : std::move(writers.front());
}

void TRecordingWriter::ReserveSpace(const std::string& path) {
  constexpr size_t kReserveBytes = 2u << 20;
  ReservePath = path + ".reserve";
  FILE* file = std::fopen(ReservePath.c_str(), "wb");
  // Clearing the path makes a later ReleaseSpace do nothing.
  if (!file) return ReservePath.clear();
  std::vector<char> zeros(kReserveBytes);
  bool bWritten = std::fwrite(zeros.data(), 1, zeros.size(), file) == zeros.size();
  if (std::fclose(file) != 0 || !bWritten) ReleaseSpace();  // no room even now: the recording fails on its own
}

// May be called repeatedly, as closing code and the destructor both do; removal errors are
// ignored.
void TRecordingWriter::ReleaseSpace() {
  if (ReservePath.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(ReservePath, ignored);
  ReservePath.clear();
}

// With a width of 4, 3 samples carried and 6 arriving, 1 completes the old scan, 4 form another
// and 1 is carried on; Done grows by 2.
const std::vector<uint16_t>& TScanJoiner::Join(const uint16_t* samples, size_t count) {
  Out.clear();
  size_t taken = 0;
  if (!Carry.empty()) {
    taken = std::min(count, size_t(Width) - Carry.size());
    Carry.insert(Carry.end(), samples, samples + taken);
    // Still short of a scan, so the whole buffer went into the carry and nothing is handed out.
    if (Carry.size() < Width) return Out;
    Out.swap(Carry);
    Carry.clear();
  }
  // Integer division rounds down to whole scans; the rest becomes the new carry, always shorter
  // than one scan.
  size_t whole = (count - taken) / Width * Width;
  Out.insert(Out.end(), samples + taken, samples + taken + whole);
  Carry.assign(samples + taken + whole, samples + count);
  Done += Out.size() / Width;
  return Out;
}

}  // namespace travix::cli
