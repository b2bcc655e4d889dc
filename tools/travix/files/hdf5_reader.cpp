// Reads back what an HDF5 recording holds, for travix info FILE.h5: the devices, channels,
// samples, rate, start, end and gaps. A file of a newer layout is refused, never misread.
#include "recording.h"

#include <nlohmann/json.hpp>

#ifdef TRAVIX_HAVE_HDF5

#include "hdf5_handle.h"

namespace travix::cli {

namespace {

using h5::THandle;

// Turns a recording file into one JSON description, working from the outside in: the file's
// groups, then each device's acquisitions, then the channels and gaps of each acquisition.
// ReadHdf5Recording checks the file and its layout version before the helpers touch any group, and
// fills the caller's document only at the end. THandle closes each identifier as its scope ends,
// so early returns need no cleanup of their own. The gap rows pass through a plain struct whose
// strings HDF5 allocates.
struct TGapOut {
  uint64_t FirstSample, SamplesLost;
  char* Cause;
};

// Collects the link names first, so callers open groups after the iteration has ended. The order
// is by name, not number: device_10 comes before device_2.
std::vector<std::string> Children(hid_t group) {
  std::vector<std::string> names;
  H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr,
             [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
               static_cast<std::vector<std::string>*>(data)->push_back(name);
               // Zero tells HDF5 to go on to the next link; a positive value would stop the
               // iteration early.
               return 0;
             },
             &names);
  return names;
}

nlohmann::json ReadGaps(hid_t group) {
  nlohmann::json list = nlohmann::json::array();
  // The writer adds this dataset only when it finishes, so a recording cut short has none and
  // gives an empty list.
  if (H5Lexists(group, "gaps", H5P_DEFAULT) <= 0) return list;
  THandle dataset(H5Dopen2(group, "gaps", H5P_DEFAULT), H5Dclose);
  THandle space(H5Dget_space(dataset.get()), H5Sclose);
  hssize_t rows = H5Sget_simple_extent_npoints(space.get());
  if (rows <= 0) return list;
  // Describes the struct as it lies in memory. HDF5 matches compound members by name, so these
  // names must equal the writer's, while the offsets may differ from the file's.
  THandle type(H5Tcreate(H5T_COMPOUND, sizeof(TGapOut)), H5Tclose);
  H5Tinsert(type.get(), "first_sample", HOFFSET(TGapOut, FirstSample), H5T_NATIVE_UINT64);
  H5Tinsert(type.get(), "samples_lost", HOFFSET(TGapOut, SamplesLost), H5T_NATIVE_UINT64);
  H5Tinsert(type.get(), "cause", HOFFSET(TGapOut, Cause), h5::StringType().get());
  std::vector<TGapOut> gaps(static_cast<size_t>(rows));
  if (H5Dread(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, gaps.data()) < 0) return list;
  for (const TGapOut& gap : gaps)
    list.push_back({{"first_sample", gap.FirstSample}, {"samples_lost", gap.SamplesLost}, {"cause", gap.Cause ? gap.Cause : ""}});
  // Frees the cause strings the read allocated. It must follow the loop, which copies them into
  // the JSON, and needs the same type and space as the read.
  H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, gaps.data());
  return list;
}

// Gives an empty object when the group has no counts dataset; the caller still lists it as an
// acquisition.
nlohmann::json ReadAcquisition(hid_t group) {
  nlohmann::json out = nlohmann::json::object();
  THandle counts(H5Dopen2(group, "counts", H5P_DEFAULT), H5Dclose);
  if (!counts) return out;
  THandle space(H5Dget_space(counts.get()), H5Sclose);
  // Rows are scans and columns are channels, so dims[0] is the samples per channel: 5000 rows of 4
  // columns report 5000.
  hsize_t dims[2] = {0, 0};
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  std::vector<std::string> names;
  h5::GetTexts(counts.get(), "channel_names", names);
  // Sized from the names, so each channel has a low and a high entry, which stay 0 if either range
  // attribute is missing.
  std::vector<double> low(names.size()), high(names.size());
  THandle lowAttr(H5Aopen(counts.get(), "range_low_volts", H5P_DEFAULT), H5Aclose), highAttr(H5Aopen(counts.get(), "range_high_volts", H5P_DEFAULT), H5Aclose);
  if (lowAttr && highAttr && !names.empty()) {
    H5Aread(lowAttr.get(), H5T_NATIVE_DOUBLE, low.data());
    H5Aread(highAttr.get(), H5T_NATIVE_DOUBLE, high.data());
  }
  nlohmann::json channels = nlohmann::json::array();
  for (size_t c = 0; c < names.size(); ++c)
    channels.push_back({{"name", names[c]}, {"range_low_volts", low[c]}, {"range_high_volts", high[c]}, {"unit", "V"}});
  double rate = 0;
  std::string start, end;
  h5::GetDouble(group, "sample_rate", rate);
  h5::GetText(group, "start_utc", start);
  h5::GetText(group, "end_cause", end);
  return {{"channels", channels}, {"samples", dims[0]}, {"sample_rate", rate}, {"start_utc", start},
          {"end_cause", end}, {"gaps", ReadGaps(group)}};
}

nlohmann::json ReadDevice(hid_t group) {
  nlohmann::json device = nlohmann::json::object();
  int64_t slot = 0, pid = 0;
  std::string name, serial, driver;
  h5::GetInt(group, "slot", slot);
  h5::GetInt(group, "product_id", pid);
  h5::GetText(group, "name", name);
  h5::GetText(group, "serial_number", serial);
  h5::GetText(group, "driver_path", driver);
  device = {{"slot", slot}, {"product_id", pid}, {"name", name}, {"serial_number", serial}, {"driver_path", driver}};
  nlohmann::json acquisitions = nlohmann::json::array();
  // Each child that opens as a group counts as an acquisition, whatever its name; other children
  // give an invalid handle and are skipped.
  for (const std::string& child : Children(group)) {
    THandle acquisition(H5Gopen2(group, child.c_str(), H5P_DEFAULT), H5Gclose);
    if (acquisition) acquisitions.push_back(ReadAcquisition(acquisition.get()));
  }
  device["acquisitions"] = acquisitions;
  return device;
}

}  // namespace

int ReadHdf5Recording(const std::string& path, nlohmann::json& doc, std::string& error) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  // Zero (another format) and a negative result (the check itself failed) end here alike. The
  // comma sets the error text and then yields the exit status.
  if (H5Fis_hdf5(path.c_str()) <= 0) return error = path + " is not an HDF5 file", kExitFailed;
  THandle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!file) return error = "cannot read " + path + ": " + h5::LastError(), kExitFailed;
  int64_t version = 0;
  if (!h5::GetInt(file.get(), "travix_format_version", version)) return error = path + " is not a travix recording", kExitFailed;
  // Equal and older versions pass: with a format version of 1, a file marked 2 is refused before
  // any group is read.
  if (version > kHdf5FormatVersion)
    return error = path + ": layout version " + std::to_string(version) + " is newer than this travix reads (" +
                   std::to_string(kHdf5FormatVersion) + "); read it with a newer travix",
           kExitFailed;
  nlohmann::json devices = nlohmann::json::array();
  for (const std::string& child : Children(file.get())) {
    THandle group(H5Gopen2(file.get(), child.c_str(), H5P_DEFAULT), H5Gclose);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (group && child.rfind("device_", 0) == 0) devices.push_back(ReadDevice(group.get()));
  }
  doc = {{"file", path}, {"format", "hdf5"}, {"format_version", version}, {"devices", devices}};
  return 0;
}

}  // namespace travix::cli

#else

namespace travix::cli {

// Keeps the same signature, so callers need no conditional code; the document is left untouched.
int ReadHdf5Recording(const std::string& path, nlohmann::json&, std::string& error) {
  error = "cannot read " + path + ": this travix was built without HDF5";
  return kExitFailed;
}

}  // namespace travix::cli

#endif
