// travix plot FILE.h5 | FILE.sr: volts against time from a recording, as for a CSV or raw file.
#include <cstring>

#include "recording.h"
#include "zip.h"

#ifdef TRAVIX_HAVE_HDF5
#include "hdf5_handle.h"
#endif

namespace travix::cli {

namespace {

// Draws a recording as an SVG plot. PlotRecording picks a reader by file kind; the reader first
// builds the same document that travix info prints, then loads the samples and fills a TTraces
// with evenly thinned columns. PlotRecording turns each kept point back into a sample number
// through Step, and into seconds when the rate is known.
constexpr size_t kPlotPoints = 4000;  // a trace a screen wide

// The traces of a recording: a column's volts at every step-th sample.
struct TTraces {
  std::vector<std::string> Names;
  std::vector<std::vector<double>> Volts;
  double Rate = 0;
  // Point i of a trace is sample i * Step, so this must match the stride the reader used.
  size_t Step = 1;
};

#ifdef TRAVIX_HAVE_HDF5
bool ReadHdf5Traces(const std::string& path, TTraces& traces) {
  // Turns off HDF5's own printing of its error stack; failures are reported through the return
  // value.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  nlohmann::json doc;
  std::string error;
  if (ReadHdf5Recording(path, doc, error) || doc["devices"].empty()) return false;  // refuses newer layouts too
  // Only the first device and its first acquisition are drawn.
  const std::string group = "device_" + doc["devices"][0]["slot"].dump() + "/acquisition_0";
  h5::THandle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  h5::THandle acquisition(H5Gopen2(file.get(), group.c_str(), H5P_DEFAULT), H5Gclose);
  h5::THandle counts(H5Dopen2(acquisition.get(), "counts", H5P_DEFAULT), H5Dclose);
  if (!counts) return false;
  h5::THandle space(H5Dget_space(counts.get()), H5Sclose);
  hsize_t dims[2] = {0, 0};
  if (H5Sget_simple_extent_ndims(space.get()) != 2) return false;
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  std::vector<uint16_t> all(dims[0] * dims[1]);
  std::vector<double> gain(dims[1]), offset(dims[1]);
  h5::THandle gainAttr(H5Aopen(counts.get(), "volts_gain", H5P_DEFAULT), H5Aclose);
  h5::THandle offsetAttr(H5Aopen(counts.get(), "volts_offset", H5P_DEFAULT), H5Aclose);
  if (!gainAttr || !offsetAttr || H5Aread(gainAttr.get(), H5T_NATIVE_DOUBLE, gain.data()) < 0 ||
      H5Aread(offsetAttr.get(), H5T_NATIVE_DOUBLE, offset.data()) < 0 ||
      (!all.empty() && H5Dread(counts.get(), H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data()) < 0))
    return false;
  h5::GetTexts(counts.get(), "channel_names", traces.Names);
  h5::GetDouble(acquisition.get(), "sample_rate", traces.Rate);
  // Names and Volts must be equally long, because PlotRecording indexes both by column.
  traces.Names.resize(dims[1], "?");
  // The + 1 keeps the step from being 0 and the points within kPlotPoints: 10,000 rows give step 3
  // and 3334 points, 3999 rows give step 1 and all of them.
  traces.Step = dims[0] / kPlotPoints + 1;
  traces.Volts.assign(dims[1], {});
  // Counts lie row by row, one column a channel, and each column has its own gain and offset.
  for (hsize_t row = 0; row < dims[0]; row += traces.Step)
    for (hsize_t c = 0; c < dims[1]; ++c) traces.Volts[c].push_back(offset[c] + gain[c] * all[row * dims[1] + c]);
  return true;
}
#else
// Without HDF5 an .h5 file counts as unreadable, and PlotRecording answers with its usage error.
bool ReadHdf5Traces(const std::string&, TTraces&) { return false; }
#endif

bool ReadSigrokTraces(const std::string& path, TTraces& traces) {
  nlohmann::json doc;
  std::string error;
  std::map<std::string, std::string> members;
  if (ReadSigrokRecording(path, doc, error) || !ReadZipMembers(path, members)) return false;
  const nlohmann::json& acquisition = doc["devices"][0]["acquisitions"][0];
  traces.Rate = acquisition.value("sample_rate", 0.0);
  const size_t samples = acquisition.value("samples", size_t(0));
  traces.Step = samples / kPlotPoints + 1;
  for (size_t c = 0; c < acquisition["channels"].size(); ++c) {
    traces.Names.push_back(acquisition["channels"][c].value("name", "?"));
    std::string data;
    // Chunks are numbered from 1 and joined until the first missing number, so the stride below
    // runs on across chunk borders.
    for (uint32_t chunk = 1; members.count("analog-1-" + std::to_string(c + 1) + "-" + std::to_string(chunk)); ++chunk)
      data += members["analog-1-" + std::to_string(c + 1) + "-" + std::to_string(chunk)];
    std::vector<double> volts;
    // Stops before a trailing piece shorter than 4 bytes.
    for (size_t k = 0; (k + 1) * 4 <= data.size(); k += traces.Step) {
      float value;
      // Copied because bytes in a string need not be aligned for a float.
      std::memcpy(&value, data.data() + k * 4, 4);
      volts.push_back(value);
    }
    traces.Volts.push_back(std::move(volts));
  }
  return true;
}

}  // namespace

int PlotRecording(const std::string& dataPath, const std::string& plotPath) {
  TTraces traces;
  bool bRead = FileKindOf(dataPath) == TFileKind::Hdf5 ? ReadHdf5Traces(dataPath, traces) : ReadSigrokTraces(dataPath, traces);
  if (!bRead) return UsageError("plot: cannot read " + dataPath + " as a travix recording");
  TPlot plot{.Title = dataPath, .XLabel = traces.Rate > 0 ? "time (s)" : "scan", .YLabel = "input (V)"};
  for (size_t c = 0; c < traces.Volts.size(); ++c) {
    TSeries series{.Name = traces.Names[c]};
    for (size_t i = 0; i < traces.Volts[c].size(); ++i) {
      double scan = double(i * traces.Step);
      // With step 3 and 1000 scans a second, point 2 is scan 6, at 0.006 s; without a rate X stays
      // the scan number.
      series.X.push_back(traces.Rate > 0 ? scan / traces.Rate : scan);
      series.Y.push_back(traces.Volts[c][i]);
    }
    plot.Series.push_back(std::move(series));
  }
  return WriteSvgPlot(plotPath, plot) ? 0 : WriteError(plotPath);
}

}  // namespace travix::cli
