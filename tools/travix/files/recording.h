// Recordings the tool keeps in files people can open elsewhere: HDF5 (.h5) and sigrok sessions
// (.sr). The acquisition commands hand a writer the raw counts as they arrive; the writer keeps
// whole scans, when each buffer came, and every stretch of data that was lost (a gap).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../cli.h"

namespace travix::cli {

// The layout version written to every HDF5 file; a reader refuses a newer one.
constexpr int kHdf5FormatVersion = 1;

// What a recording says about where its data came from.
struct TRecordingInfo {
  uint32_t Slot = 0;
  uint32_t ProductId = 0;
  std::string Name, Serial, Driver, LibraryVersion;
  TScanShape Shape;
  double Rate = 0;              // scans per second; 0: not clocked by the tool
  int64_t StartUtcNs = 0;       // the start, nanoseconds since 1970 UTC
  int64_t StartMonotonicNs = 0; // the host's monotonic clock at the start
  bool bCompress = true;
  bool bForce = false;          // an existing file may be replaced
  bool bDigital = false;        // 16-bit words of the digital lines D0..D15 (bit k: Dk), not counts
};

class TRecordingWriter {
public:
  virtual ~TRecordingWriter() { ReleaseSpace(); }
  // Samples in the device's order as one buffer brought them (any count: a scan may span two
  // buffers), with the host's clocks at its arrival. False once the file has failed.
  virtual bool Append(const uint16_t* samples, size_t count, int64_t monotonicNs, int64_t utcNs) = 0;
  virtual void AddGap(const TGap& gap) = 0;
  // The rate the device was clocked at, known once the acquisition has started.
  virtual void SetRate(double rate) = 0;
  // Stores what is held and why the recording ended ("complete" or the failure), and closes the
  // file so that it opens with everything written. False when anything could not be written.
  virtual bool Finish(const std::string& endCause) = 0;
  bool Failed() const { return bFailed.load(std::memory_order_relaxed); }
  const std::string& Error() const { return ErrorText; }

protected:
  // A file of spare room beside the recording, given back when a write fails so that the closing
  // writes (the index, the end cause) still fit on a full disk.
  void ReserveSpace(const std::string& path);
  void ReleaseSpace();
  void SetFailed(const std::string& why) {
    if (ErrorText.empty()) ErrorText = why;
    bFailed = true;
  }

private:
  std::atomic<bool> bFailed{false};
  std::string ErrorText;
  std::string ReservePath;

public:
  TRecordingWriter() = default;
  TRecordingWriter(const TRecordingWriter&) = delete;
  TRecordingWriter& operator=(const TRecordingWriter&) = delete;
};

enum class TFileKind { Text, Hdf5, Sigrok };
// The kind of file a path asks for, by its extension (.h5/.hdf5, .sr; anything else: CSV or raw).
TFileKind FileKindOf(const std::string& path);

// The device's identity, the scan and the clocks now, for a recording of `slot`.
TRecordingInfo DescribeRecording(uint32_t slot, const TScanShape& shape, double rate);
int64_t MonotonicNs();
int64_t UtcNs();
// ISO 8601 UTC with nanoseconds: 2026-01-02T03:04:05.123456789Z.
std::string UtcText(int64_t utcNs);

using TRecordingWriters = std::vector<std::unique_ptr<TRecordingWriter>>;
// Opens the writer for a .h5 or .sr path; null with `error` set when it cannot (the file exists
// without --force, it cannot be created, or this build has no HDF5).
std::unique_ptr<TRecordingWriter> OpenRecording(const std::string& path, const TRecordingInfo& info, std::string& error);
// Writers of several devices into one .h5 file, a device_SLOT group each, in `infos`' order; they
// may be fed from a thread each. Empty with `error` set as OpenRecording.
TRecordingWriters OpenRecordings(const std::string& path, const std::vector<TRecordingInfo>& infos, std::string& error);
TRecordingWriters OpenHdf5Writers(const std::string& path, const std::vector<TRecordingInfo>& infos, std::string& error);
std::unique_ptr<TRecordingWriter> OpenSigrokWriter(const std::string& path, const TRecordingInfo& info, std::string& error);
std::unique_ptr<TRecordingWriter> OpenSigrokLogicWriter(const std::string& path, const TRecordingInfo& info, std::string& error);
// sigrok's way of writing a rate: "200 kHz", or plain hertz where a unit would round it.
std::string SigrokRate(double rate);
// What a .sr file's travix.json member keeps that sigrok has no place for: the device, the
// start, the samples written, the gaps and the end. Each writer adds its own columns.
nlohmann::json SigrokNotes(const TRecordingInfo& info, uint64_t samples, const std::vector<TGap>& gaps,
                           const std::string& endCause);

// Carries a scan split across buffers over to the next one: hands out whole scans only.
class TScanJoiner {
public:
  explicit TScanJoiner(uint32_t scanSamples) : Width(scanSamples ? scanSamples : 1) {}
  // The whole scans `samples` completes, in order, valid until the next call.
  const std::vector<uint16_t>& Join(const uint16_t* samples, size_t count);
  size_t Left() const { return Carry.size(); }  // samples of an unfinished scan
  uint64_t Scans() const { return Done; }      // whole scans handed out so far

private:
  uint32_t Width;
  std::vector<uint16_t> Carry, Out;
  uint64_t Done = 0;
};

// Plots a .h5 or .sr recording as PlotDataFile does a CSV or raw file; the exit status.
int PlotRecording(const std::string& dataPath, const std::string& plotPath);

// Prints what a recording (.h5, .sr, or a side file DATA.json) holds; the exit status.
int PrintRecordingInfo(const std::string& path, bool bJson);
// The readers behind it fill one description: {"file", "format", "devices": [{..., "acquisitions":
// [{"channels", "samples", "sample_rate", "start_utc", "end_cause", "gaps"}]}]}; 0 or the exit status.
int ReadHdf5Recording(const std::string& path, nlohmann::json& doc, std::string& error);
int ReadSigrokRecording(const std::string& path, nlohmann::json& doc, std::string& error);
int ReadSideFileRecording(const std::string& path, nlohmann::json& doc, std::string& error);

}  // namespace travix::cli
