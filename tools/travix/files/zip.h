// A zip archive of stored (uncompressed) members, written front to back: what a sigrok session
// file is. No zip64: an archive ends below 4 GiB, and a member that would pass it is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace travix::cli {

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

// The stored members of a zip by name (compressed ones are left out); false for a file that is no zip.
bool ReadZipMembers(const std::string& path, std::map<std::string, std::string>& members);

class TZipWriter {
public:
  TZipWriter() = default;
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;
  ~TZipWriter();
  bool Open(const std::string& path);
  // Adds a member; false (with Error set) when it could not be written whole.
  bool Add(const std::string& name, const void* data, size_t size);
  // After a failed write: cuts the file back to its last whole member and clears the failure, so
  // the remaining members and the directory can still be written. False when that fails too.
  bool Recover();
  // Writes the central directory and closes; false when anything failed.
  bool Close();
  const std::string& Error() const { return ErrorText; }

private:
  struct TEntry {
    std::string Name;
    uint32_t Crc, Size, Offset;
  };
  bool Put(const void* data, size_t size);
  bool Fail(const std::string& why);
  FILE* File = nullptr;
  std::string Path;
  uint64_t Offset = 0;
  std::vector<TEntry> Entries;
  std::string ErrorText;
};

}  // namespace travix::cli
