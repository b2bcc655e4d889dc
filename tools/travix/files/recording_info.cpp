// travix info FILE: what a recording holds, from a .h5, a .sr or an acquisition's side file.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "recording.h"
#include "zip.h"

namespace travix::cli {

namespace {

// The [device 1] keys of a sigrok session's metadata.
std::map<std::string, std::string> SigrokKeys(const std::string& metadata) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(metadata);
  std::string line;
  while (std::getline(lines, line)) {
    size_t equals = line.find('=');
    // Split at the first '=', so a value may hold more of them. Section headers have no '=' and
    // drop out, so the keys of every section share one map and a repeated key keeps its last
    // value.
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// Lines of a CSV data file after its header, or scans of a raw one.
uint64_t SideFileSamples(const std::string& dataPath, const std::string& format, size_t width) {
  std::error_code failed;
  // Samples are 16 bits, width of them a scan: 4000 bytes with 4 channels are 2000 samples, so 500
  // scans.
  if (format == "raw") return std::filesystem::file_size(dataPath, failed) / 2 / (width ? width : 1);
  std::ifstream in(dataPath, std::ios::binary);
  uint64_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  // The header is one of the lines counted; the test keeps an empty or unopened file from wrapping
  // below 0.
  return lines ? lines - 1 : 0;
}

// Walks the document the readers build: devices hold acquisitions, which hold channels and gaps.
// Those containers are read with [] on a const document, so a reader must supply them even when
// empty; optional fields go through value() and its default.
void PrintRecordingText(const nlohmann::json& doc) {
  std::printf("%-14s %s\n%-14s %s\n", "file", doc["file"].get<std::string>().c_str(), "format",
              doc["format"].get<std::string>().c_str());
  for (const nlohmann::json& device : doc["devices"]) {
    // ReadSideFileRecording gives its device no product_id, so a side file prints no device line.
    if (device.contains("product_id"))
      std::printf("device %s: 0x%04X %s, serial %s, %s\n", device.value("slot", nlohmann::json(0)).dump().c_str(),
                  device.value("product_id", 0u), device.value("name", "").c_str(), device.value("serial_number", "").c_str(),
                  device.value("driver_path", "").c_str());
    for (const nlohmann::json& a : device["acquisitions"]) {
      std::string names;
      for (const nlohmann::json& c : a["channels"]) {
        names += (names.empty() ? "" : ", ") + c.value("name", "");
        if (c.contains("range_low_volts"))
          names += " (" + c["range_low_volts"].dump() + " to " + c.value("range_high_volts", nlohmann::json()).dump() + " V)";
      }
      std::printf("  %-12s %s\n  %-12s %llu\n  %-12s %g\n  %-12s %s\n  %-12s %s\n  %-12s %zu\n", "channels", names.c_str(),
                  "samples", (unsigned long long)a.value("samples", 0ull), "rate (Hz)", a.value("sample_rate", 0.0),
                  "start", a.value("start_utc", "").c_str(), "end", a.value("end_cause", "").c_str(), "gaps",
                  a["gaps"].size());
      for (const nlohmann::json& gap : a["gaps"])
        std::printf("    at sample %llu: %llu lost: %s\n", (unsigned long long)gap.value("first_sample", 0ull),
                    (unsigned long long)gap.value("samples_lost", 0ull), gap.value("cause", "").c_str());
    }
  }
}

// A session of logic channels: probe1..probeN, a word of unitsize bytes a sample in logic-1-*.
uint64_t LogicChannels(const std::map<std::string, std::string>& keys, const std::map<std::string, std::string>& members,
                       nlohmann::json& channels) {
  auto unit = keys.find("unitsize");
  auto probes = keys.find("total probes");
  if (unit == keys.end() || probes == keys.end()) return 0;
  // Probes count from 1, and 64 bounds the loop whatever number the metadata holds. A probe
  // without a name is skipped.
  for (unsigned long k = 1; k <= std::strtoul(probes->second.c_str(), nullptr, 10) && k <= 64; ++k) {
    auto name = keys.find("probe" + std::to_string(k));
    if (name != keys.end()) channels.push_back({{"name", name->second}, {"unit", "bit"}});
  }
  // The chunks count together: 3,000,000 bytes at unitsize 2 are 1,500,000 samples. A unitsize
  // that reads as 0 gives 0 samples, not a division by zero.
  uint64_t bytes = 0;
  for (const auto& [name, data] : members)
    if (name.rfind("logic-1-", 0) == 0) bytes += data.size();
  unsigned long size = std::strtoul(unit->second.c_str(), nullptr, 10);
  return size ? bytes / size : 0;
}

}  // namespace

// Builds the document from the metadata and the member sizes, then lets travix.json add what
// sigrok can't hold. A session without those notes still reads, with no gaps, a rate of 0 and an
// empty start and end cause.
int ReadSigrokRecording(const std::string& path, nlohmann::json& doc, std::string& error) {
  std::map<std::string, std::string> members;
  if (!ReadZipMembers(path, members) || members["version"] != "2" || !members.count("metadata"))
    return error = path + " is not a sigrok session file (version 2)", kExitFailed;
  auto keys = SigrokKeys(members["metadata"]);
  nlohmann::json notes = nlohmann::json::object();
  // With exceptions off, broken JSON comes back as a discarded value, which the next line swaps
  // for an empty object so that the value() calls below find their defaults.
  if (members.count("travix.json")) notes = nlohmann::json::parse(members["travix.json"], nullptr, false);
  if (notes.is_discarded()) notes = nlohmann::json::object();
  nlohmann::json channels = nlohmann::json::array();
  std::string firstAnalog;
  // The digit test keeps out other keys that begin with the same word. The map sorts as text,
  // analog10 before analog2, so the lowest channel is found by comparing the numbers.
  for (const auto& [key, value] : keys)
    if (key.rfind("analog", 0) == 0 && key.size() > 6 && std::isdigit(static_cast<unsigned char>(key[6]))) {
      channels.push_back({{"name", value}, {"unit", "V"}});
      if (firstAnalog.empty() || std::stoul(key.substr(6)) < std::stoul(firstAnalog)) firstAnalog = key.substr(6);
    }
  // One channel's bytes give the length, since TSigrokWriter puts equally many samples of each
  // channel in a chunk. The closing '-' keeps channel 1 from matching analog-1-10-1 too.
  uint64_t bytes = 0;
  for (const auto& [name, data] : members)
    if (name.rfind("analog-1-" + firstAnalog + "-", 0) == 0) bytes += data.size();
  uint64_t samples = bytes / 4;
  if (channels.empty()) samples = LogicChannels(keys, members, channels);
  // The notes' channels also carry voltage ranges, but they replace the metadata's only when both
  // have the same count.
  if (notes.contains("channels") && notes["channels"].size() == channels.size()) channels = notes["channels"];
  nlohmann::json acquisition = {{"channels", channels}, {"samples", samples}, {"sample_rate", notes.value("sample_rate", 0.0)},
                                {"sigrok_samplerate", keys["samplerate"]}, {"start_utc", notes.value("start_utc", "")},
                                {"end_cause", notes.value("end_cause", "")}, {"gaps", notes.value("gaps", nlohmann::json::array())}};
  nlohmann::json device = notes.value("device", nlohmann::json::object());
  device["acquisitions"] = nlohmann::json::array({acquisition});
  doc = {{"file", path}, {"format", "sigrok"}, {"devices", nlohmann::json::array({device})}};
  return 0;
}

// Takes the data file or its side file: run.csv looks for run.csv.json, while run.csv.json is read
// itself and run.csv becomes the data path.
int ReadSideFileRecording(const std::string& path, nlohmann::json& doc, std::string& error) {
  const bool bSide = path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0;
  const std::string sidePath = bSide ? path : path + ".json";
  std::ifstream in(sidePath);
  nlohmann::json side = nlohmann::json::parse(in, nullptr, false);
  if (!in || side.is_discarded() || !side.contains("columns"))
    return error = path + " is no recording: neither .h5, .sr nor an acquisition's side file", kExitFailed;
  nlohmann::json channels = nlohmann::json::array();
  for (const nlohmann::json& column : side["columns"]) {
    std::string name = "ch" + std::to_string(column.value("channel", 0));
    // Conversion 0 has no suffix: channel 3 gives ch3, and its conversion 1 gives ch3.1.
    if (column.value("conversion", 0)) name += "." + std::to_string(column.value("conversion", 0));
    channels.push_back({{"name", name}, {"range_low_volts", column.value("range_low_volts", 0.0)},
                        {"range_high_volts", column.value("range_high_volts", 0.0)}, {"unit", "V"}});
  }
  const std::string dataPath = bSide ? path.substr(0, path.size() - 5) : path;
  const std::string format = side.value("format", "csv");
  // The rate may be null, on which value() with a double default would throw, so it is fetched as
  // JSON and tested below.
  nlohmann::json rate = side.value("scans_per_second", nlohmann::json());
  nlohmann::json acquisition = {{"channels", channels}, {"samples", SideFileSamples(dataPath, format, channels.size())},
                                {"sample_rate", rate.is_number() ? rate.get<double>() : 0.0},
                                {"start_utc", side.value("start_time", "")}, {"end_cause", side.value("end_cause", "")},
                                {"gaps", side.value("gaps", nlohmann::json::array())}};
  nlohmann::json device = {{"acquisitions", nlohmann::json::array({acquisition})}};
  doc = {{"file", dataPath}, {"format", format}, {"devices", nlohmann::json::array({device})}};
  return 0;
}

int PrintRecordingInfo(const std::string& path, bool bJson) {
  nlohmann::json doc;
  std::string error;
  TFileKind kind = FileKindOf(path);
  // Kinds other than Hdf5 and Sigrok fall to the side-file reader, whose error text names all
  // three forms.
  int status = kind == TFileKind::Hdf5     ? ReadHdf5Recording(path, doc, error)
               : kind == TFileKind::Sigrok ? ReadSigrokRecording(path, doc, error)
                                           : ReadSideFileRecording(path, doc, error);
  if (status) return std::fprintf(stderr, "travix: %s\n", error.c_str()), status;
  if (bJson)
    std::printf("%s\n", doc.dump(2).c_str());
  else
    PrintRecordingText(doc);
  return 0;
}

}  // namespace travix::cli
