// HDF5 attributes: written once each (an existing one is replaced), read back by name.
#include "hdf5_handle.h"

#ifdef TRAVIX_HAVE_HDF5

#include <cstdint>
#include <cstdlib>

namespace travix::cli::h5 {

namespace {

// The setters all end here. type describes both the stored attribute and the memory at data, so
// the two must match, and count is ignored for a scalar. The handles close themselves on every way
// out.
bool Write(hid_t object, const char* name, hid_t type, hsize_t count, bool bScalar, const void* data) {
  // HDF5 refuses to create an attribute under a name in use, so the old one goes first. If a later
  // step fails, the old value is already gone.
  if (H5Aexists(object, name) > 0) H5Adelete(object, name);
  THandle space(bScalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr), H5Sclose);
  if (!space) return false;
  THandle attribute(H5Acreate2(object, name, type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return attribute && H5Awrite(attribute.get(), type, data) >= 0;
}

// The attribute, opened when it exists (an absent one is no error worth a message).
THandle Open(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return {};
  return THandle(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
}

// The upward walk starts at the most specific error, so the first description found is kept.
// Returning 0 lets the walk go on, and later entries change nothing.
herr_t KeepInnermost(unsigned, const H5E_error2_t* entry, void* data) {
  auto* text = static_cast<std::string*>(data);
  if (text->empty() && entry->desc) *text = entry->desc;
  return 0;
}

}  // namespace

// Variable-length strings are passed as char pointers, so buffers used with this type hold
// pointers and not characters.
THandle StringType() {
  THandle type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type.get(), H5T_VARIABLE);
  H5Tset_cset(type.get(), H5T_CSET_UTF8);
  return type;
}

bool SetText(hid_t object, const char* name, const std::string& value) {
  const char* text = value.c_str();
  // Passes the address of the pointer, as the element is a char*. The temporary type handle lives
  // until the whole statement ends, so it is still open inside Write.
  return Write(object, name, StringType().get(), 1, true, &text);
}

bool SetTexts(hid_t object, const char* name, const std::vector<std::string>& values) {
  // These pointers borrow from values and need to last only through the Write call.
  std::vector<const char*> texts;
  for (const std::string& value : values) texts.push_back(value.c_str());
  return Write(object, name, StringType().get(), texts.size(), false, texts.data());
}

bool SetInt(hid_t object, const char* name, int64_t value) { return Write(object, name, H5T_NATIVE_INT64, 1, true, &value); }
bool SetUnsigned(hid_t object, const char* name, uint64_t value) {
  return Write(object, name, H5T_NATIVE_UINT64, 1, true, &value);
}
bool SetDouble(hid_t object, const char* name, double value) { return Write(object, name, H5T_NATIVE_DOUBLE, 1, true, &value); }
bool SetDoubles(hid_t object, const char* name, const std::vector<double>& values) {
  return Write(object, name, H5T_NATIVE_DOUBLE, values.size(), false, values.data());
}
bool SetUnsigneds(hid_t object, const char* name, const std::vector<uint32_t>& values) {
  return Write(object, name, H5T_NATIVE_UINT32, values.size(), false, values.data());
}

// HDF5 converts the stored number to the type asked for here. An absent attribute returns false
// and leaves value as it was, so a caller can preset a default.
bool GetInt(hid_t object, const char* name, int64_t& value) {
  THandle attribute = Open(object, name);
  return attribute && H5Aread(attribute.get(), H5T_NATIVE_INT64, &value) >= 0;
}

bool GetDouble(hid_t object, const char* name, double& value) {
  THandle attribute = Open(object, name);
  return attribute && H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, &value) >= 0;
}

bool GetTexts(hid_t object, const char* name, std::vector<std::string>& values) {
  THandle attribute = Open(object, name);
  if (!attribute) return false;
  THandle space(H5Aget_space(attribute.get()), H5Sclose);
  hssize_t count = H5Sget_simple_extent_npoints(space.get());
  THandle stored(H5Aget_type(attribute.get()), H5Tclose);
  // Fixed-length strings are turned down because their characters would be read into a buffer
  // meant for pointers.
  if (count < 0 || H5Tget_class(stored.get()) != H5T_STRING || !H5Tis_variable_str(stored.get())) return false;
  std::vector<char*> texts(size_t(count), nullptr);
  THandle type = StringType();
  if (H5Aread(attribute.get(), type.get(), texts.data()) < 0) return false;
  // Cleared only after the read has succeeded, so a failure leaves the caller's list intact.
  values.clear();
  for (char* text : texts) values.push_back(text ? text : "");
  // HDF5 allocated each string during the read. They are given back only after the copies are
  // made, with the same type and space that describe the buffer.
  H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, texts.data());
  return true;
}

bool GetText(hid_t object, const char* name, std::string& value) {
  std::vector<std::string> values;
  // A scalar counts as one element, so it passes through GetTexts as well; an attribute with
  // several texts is refused.
  if (!GetTexts(object, name, values) || values.size() != 1) return false;
  value = values[0];
  return true;
}

std::string LastError() {
  std::string text;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, KeepInnermost, &text);
  // The file driver's message carries the system's reason: "..., error message = 'No space left on device', ...".
  size_t at = text.find("error message = '");
  // 17 is the length of the marker including its opening quote, so the example above becomes "No
  // space left on device".
  if (at != std::string::npos) text = text.substr(at + 17, text.find('\'', at + 17) - at - 17);
  return text.empty() ? "HDF5 failed" : text;
}

namespace {
std::string gKept;  // the file is written by one thread at a time
}

// Wrap this directly around a call's result: later HDF5 calls, closing a handle among them, can
// clear the error stack, so the text has to be taken at once. A newer failure replaces the kept
// one.
bool Kept(bool bOk) {
  if (!bOk) gKept = LastError();
  return bOk;
}

// Hands the kept text out once and clears it, so an old failure is not reported for a later one.
// With nothing kept it falls back to the current error stack.
std::string KeptError() {
  std::string text = gKept.empty() ? LastError() : gKept;
  gKept.clear();
  return text;
}

}  // namespace travix::cli::h5

#endif
