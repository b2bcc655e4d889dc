// Stored zip members with their CRC-32, the central directory and its end record.
#include "zip.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace travix::cli {

namespace {

// Writes a zip front to back. Add puts a local header and the data at Offset and remembers them as
// an entry; Close turns the entries into the central directory, adds the end record and closes the
// file. Writes go through Put, which refuses once ErrorText is set, so the first failure blocks
// the rest until Recover cuts the file back and clears it.
constexpr uint64_t kZipLimit = 0xFFFFFFFFull;  // offsets and sizes are 32 bits without zip64
// 40 << 9 | 1 << 5 | 1 is 0x5021, 1 January 2020 in DOS form.
constexpr uint16_t kDosDate = (2020 - 1980) << 9 | 1 << 5 | 1;  // members carry no meaningful time

// One entry a byte value, worked out bit by bit with the reflected CRC-32 polynomial, so Crc32
// needs one lookup a byte.
std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Little-endian fields of a zip record.
struct TRecord {
  std::vector<uint8_t> Bytes;
  TRecord& U16(uint32_t v) { return Bytes.push_back(uint8_t(v)), Bytes.push_back(uint8_t(v >> 8)), *this; }
  TRecord& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TRecord& Text(const std::string& text) { return Bytes.insert(Bytes.end(), text.begin(), text.end()), *this; }
};

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = CrcTable();
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Inverted on the way in and out, so an earlier result can be passed as crc to continue over
  // further data.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

TZipWriter::~TZipWriter() {
  if (File) std::fclose(File);
}

bool TZipWriter::Open(const std::string& path) {
  Path = path;
  File = std::fopen(path.c_str(), "wb");
  if (!File) return Fail(std::strerror(errno));
  // Unbuffered: a failed write fails in the call that made it, and nothing is left to retry later.
  std::setvbuf(File, nullptr, _IONBF, 0);
  return true;
}

bool TZipWriter::Recover() {
  if (ErrorText.empty()) return true;
  // A local header is 30 bytes before its name: a lone "version" member of 1 byte at offset 0 ends
  // at 30 + 7 + 1 = 38.
  uint64_t goodEnd = Entries.empty() ? 0 : Entries.back().Offset + 30 + Entries.back().Name.size() + Entries.back().Size;
  if (File) std::fclose(File);
  std::error_code failed;
  std::filesystem::resize_file(Path, goodEnd, failed);
  // "r+b" keeps the members already there, where "wb" would empty the file.
  File = failed ? nullptr : std::fopen(Path.c_str(), "r+b");
  if (!File || std::fseek(File, long(goodEnd), SEEK_SET) != 0) return false;
  std::setvbuf(File, nullptr, _IONBF, 0);
  Offset = goodEnd;
  ErrorText.clear();
  return true;
}

bool TZipWriter::Fail(const std::string& why) {
  // Keeps the first reason; later failures usually follow from it.
  if (ErrorText.empty()) ErrorText = why;
  return false;
}

bool TZipWriter::Put(const void* data, size_t size) {
  if (!File || !ErrorText.empty()) return false;
  if (size && std::fwrite(data, 1, size, File) != size) return Fail(std::strerror(errno));
  Offset += size;
  return true;
}

bool TZipWriter::Add(const std::string& name, const void* data, size_t size) {
  if (Entries.size() >= 0xFFFF) return Fail("more members than a zip without zip64 holds");
  if (Offset + 30 + name.size() + size > kZipLimit) return Fail("the file would pass 4 GiB, the most a zip without zip64 holds");
  // Offset is taken before the header goes out, because the directory must point at the local
  // header.
  TEntry entry{name, Crc32(data, size), uint32_t(size), uint32_t(Offset)};
  TRecord header;
  header.U32(0x04034B50).U16(10).U16(0).U16(0).U16(0).U16(kDosDate).U32(entry.Crc).U32(entry.Size).U32(entry.Size);
  header.U16(uint32_t(name.size())).U16(0).Text(name);
  if (!Put(header.Bytes.data(), header.Bytes.size()) || !Put(data, size)) return false;
  // Only a member written whole becomes an entry, which is what lets Recover cut after the last
  // one.
  Entries.push_back(entry);
  return true;
}

bool TZipWriter::Close() {
  if (!File) return false;
  // Taken before Put moves Offset past the directory.
  const uint64_t directoryStart = Offset;
  TRecord directory;
  for (const TEntry& e : Entries) {
    directory.U32(0x02014B50).U16(20).U16(10).U16(0).U16(0).U16(0).U16(kDosDate).U32(e.Crc).U32(e.Size).U32(e.Size);
    directory.U16(uint32_t(e.Name.size())).U16(0).U16(0).U16(0).U16(0).U32(0).U32(e.Offset).Text(e.Name);
  }
  TRecord end;
  end.U32(0x06054B50).U16(0).U16(0).U16(uint32_t(Entries.size())).U16(uint32_t(Entries.size()));
  end.U32(uint32_t(directory.Bytes.size())).U32(uint32_t(directoryStart)).U16(0);
  if (directoryStart + directory.Bytes.size() + end.Bytes.size() > kZipLimit) Fail("the file would pass 4 GiB");
  bool bWritten = Put(directory.Bytes.data(), directory.Bytes.size()) && Put(end.Bytes.data(), end.Bytes.size());
  bool bClosed = std::fclose(File) == 0;
  // Cleared even when fclose fails, so the destructor doesn't close the file again.
  File = nullptr;
  if (!bClosed) Fail(std::strerror(errno));
  return bWritten && bClosed && ErrorText.empty();
}

}  // namespace travix::cli
