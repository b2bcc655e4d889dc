// Small owners of HDF5 identifiers and the attribute helpers the writer and reader share.
#pragma once

#ifdef TRAVIX_HAVE_HDF5

#include <hdf5.h>

#include <string>
#include <vector>

namespace travix::cli::h5 {

// One HDF5 identifier, closed with its own close function when it goes.
class THandle {
public:
  THandle() = default;
  THandle(hid_t id, herr_t (*close)(hid_t)) : Id(id), Close(close) {}
  THandle(THandle&& other) noexcept : Id(other.Id), Close(other.Close) { other.Id = -1; }
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Reset();
      Id = other.Id, Close = other.Close, other.Id = -1;
    }
    return *this;
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { Reset(); }
  // Closes now; false when the close failed (for a file: its last writes did not reach the disk).
  bool Reset() {
    bool bClosed = Id < 0 || !Close || Close(Id) >= 0;
    Id = -1;
    return bClosed;
  }
  hid_t get() const { return Id; }
  explicit operator bool() const { return Id >= 0; }

private:
  hid_t Id = -1;
  herr_t (*Close)(hid_t) = nullptr;
};

// A variable-length UTF-8 string type.
THandle StringType();
// Scalar and one-dimensional attributes; false when HDF5 refused.
bool SetText(hid_t object, const char* name, const std::string& value);
bool SetTexts(hid_t object, const char* name, const std::vector<std::string>& values);
bool SetInt(hid_t object, const char* name, int64_t value);
bool SetUnsigned(hid_t object, const char* name, uint64_t value);
bool SetDouble(hid_t object, const char* name, double value);
bool SetDoubles(hid_t object, const char* name, const std::vector<double>& values);
bool SetUnsigneds(hid_t object, const char* name, const std::vector<uint32_t>& values);
// Readers: false when the attribute is missing or of another kind.
bool GetInt(hid_t object, const char* name, int64_t& value);
bool GetDouble(hid_t object, const char* name, double& value);
bool GetText(hid_t object, const char* name, std::string& value);
bool GetTexts(hid_t object, const char* name, std::vector<std::string>& values);
// The innermost message of HDF5's error stack ("No space left on device" and the like).
std::string LastError();
// Keeps LastError() when `bOk` is false, before the next call clears the stack; gives `bOk`.
bool Kept(bool bOk);
std::string KeptError();

}  // namespace travix::cli::h5

#endif
