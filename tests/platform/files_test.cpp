// CreateFileA dispositions, path errors, share modes, and ReadFile/WriteFile/GetFileSize.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "os/win32.h"

namespace {

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Gives each test a folder of its own and helpers that take names inside it. Make and SizeOf go
// through the C++ library instead of the calls under test, so they set up and check files
// independently of them.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder of our own: a name that was free, as mkdtemp would pick (also on Windows).
    std::random_device random;
    // create_directory returns false for a name that exists, so only a folder made here is kept,
    // and TearDown cannot delete somebody else's.
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      auto dir = std::filesystem::temp_directory_path() / ("travix-files-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir)) dir_ = dir.string();
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // dir_ is still empty when SetUp found no free name; then there is nothing to remove.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // An empty name gives the folder itself with a slash behind it, not an empty path.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition,
              DWORD flags = FILE_ATTRIBUTE_NORMAL) const {
    return CreateFileA(Path(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  void Make(const std::string& name, const std::string& content) const {
    // The temporary stream is closed at the end of this statement, so the content is on file and
    // no handle is left to disturb the open that follows.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::uintmax_t SizeOf(const std::string& name) const {
    return std::filesystem::file_size(Path(name));
  }

  std::string dir_;
};

TEST_F(Files, WrittenDataReadsBack) {
  HANDLE f = Open("data", RW, 0, CREATE_ALWAYS);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const char text[] = "hello world";
  DWORD n = 0;
  // Writes the 11 letters without the terminating zero.
  ASSERT_TRUE(WriteFile(f, text, 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Starts at 7 so that the 0 expected below proves that the call wrote the high part.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(f, &high), 11u);
  EXPECT_EQ(high, 0u);
  ASSERT_TRUE(CloseHandle(f));

  f = Open("data", R, SR, OPEN_EXISTING);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // Zero-filled, so the byte behind the 11 read ends the string for the comparison below.
  char back[32] = {};
  ASSERT_TRUE(ReadFile(f, back, sizeof(back), &n, nullptr));  // asks for more than there is
  EXPECT_EQ(n, 11u);
  EXPECT_STREQ(back, text);
  // A stale count must not pass for the 0 that a read at the end reports.
  n = 99;
  EXPECT_TRUE(ReadFile(f, back, sizeof(back), &n, nullptr));  // at the end: success, nothing
  EXPECT_EQ(n, 0u);
  CloseHandle(f);
}

TEST_F(Files, Dispositions) {
  // Marks rows whose open must fail. No row expects a real size of this value, so one column can
  // hold both outcomes.
  const DWORD kFails = 0xFFFFFFFFu;
  const struct {
    const char* what;
    DWORD disposition;
    bool exists;
    // A successful open sets this too: the two ALWAYS dispositions report ERROR_ALREADY_EXISTS
    // when the file was there, and the other successes reset it to ERROR_SUCCESS.
    DWORD lastError;  // after the call
    DWORD sizeAfter;  // or kFails when the open fails
  } cases[] = {
      {"CREATE_NEW, exists", CREATE_NEW, true, ERROR_FILE_EXISTS, kFails},
      {"CREATE_NEW, missing", CREATE_NEW, false, ERROR_SUCCESS, 0},
      {"CREATE_ALWAYS, exists", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
      {"CREATE_ALWAYS, missing", CREATE_ALWAYS, false, ERROR_SUCCESS, 0},
      {"OPEN_EXISTING, exists", OPEN_EXISTING, true, ERROR_SUCCESS, 3},
      {"OPEN_EXISTING, missing", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, kFails},
      {"OPEN_ALWAYS, exists", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 3},
      {"OPEN_ALWAYS, missing", OPEN_ALWAYS, false, ERROR_SUCCESS, 0},
      {"TRUNCATE_EXISTING, exists", TRUNCATE_EXISTING, true, ERROR_SUCCESS, 0},
      {"TRUNCATE_EXISTING, missing", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, kFails},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name for each row (d0, d1 and so on) keeps a file left by one row from changing the
    // next.
    const std::string name = "d" + std::to_string(row++);
    if (c.exists) Make(name, "abc");
    // A value that no row expects, so that a successful open which leaves the last error alone is
    // noticed.
    SetLastError(1234);
    HANDLE f = Open(name, RW, 0, c.disposition);
    EXPECT_EQ(GetLastError(), c.lastError);
    if (c.sizeAfter == kFails) {
      EXPECT_EQ(f, INVALID_HANDLE_VALUE);
      // A refused open neither creates a missing file nor removes an existing one.
      EXPECT_EQ(std::filesystem::exists(Path(name)), c.exists);
      continue;
    }
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // 3 means that "abc" was kept, 0 that the file is new or was truncated.
    EXPECT_EQ(GetFileSize(f, nullptr), c.sizeAfter);
    CloseHandle(f);
  }
}

TEST_F(Files, PathErrors) {
  Make("file", "x");
  std::filesystem::create_directory(Path("dir"));
  // Two refusals belong to the POSIX layer alone: Windows opens files for overlapped I/O, and
  // Wine truncates a file opened without write access.
  const struct {
    const char* what;
    // Holds the full path and not a name, because one row needs a truly empty path, which Path
    // cannot give.
    std::string path;
    DWORD access;
    DWORD disposition;
    // Passed on as it stands, so most rows open with no attribute or flag at all, unlike Open with
    // its default.
    DWORD flags;
    DWORD error;
    bool bPosixOnly;
  } cases[] = {
      {"missing file", Path("nothing"), R, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND, false},
      {"missing directory", Path("nodir/file"), R, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, false},
      {"create in missing directory", Path("nodir/file"), W, CREATE_ALWAYS, 0,
       ERROR_PATH_NOT_FOUND, false},
      {"file used as directory", Path("file/x"), R, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, false},
      {"directory for reading", Path("dir"), R, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED, false},
      {"directory for writing", Path("dir"), W, OPEN_ALWAYS, 0, ERROR_ACCESS_DENIED, false},
      {"empty path", "", R, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, false},
      {"truncate without write access", Path("file"), R, TRUNCATE_EXISTING, 0,
       ERROR_INVALID_PARAMETER, true},
      {"overlapped", Path("file"), R, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, ERROR_INVALID_PARAMETER,
       true},
      {"unknown disposition", Path("file"), R, 9, 0, ERROR_INVALID_PARAMETER, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(_WIN32)
    if (c.bPosixOnly) continue;
#endif
    SetLastError(0);
    // Share mode 0 is no obstacle between rows, since each open is refused and leaves no handle
    // behind.
    EXPECT_EQ(CreateFileA(c.path.c_str(), c.access, 0, nullptr, c.disposition, c.flags, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(SizeOf("file"), 1u);  // the refused truncate did not happen
}

TEST_F(Files, ShareModesDecideASecondOpen) {
  const struct {
    // The check runs both ways: each open's data access must be allowed by the other's share mode.
    // In the fourth row the first open shares writing, so the second may write, but the second
    // shares only writing while the first already reads, so it is refused.
    DWORD access1, share1, access2, share2;
    bool granted;
  } cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SRW, false},  // the first does not share writing
      {R, SRW, W, SRW, true},
      {R, SRW, W, SW, false},  // the second does not share the granted reading
      {W, SR, R, SRW, true},
      {RW, 0, R, SRW, false},
      {0, 0, RW, 0, true},  // no data access: takes part in no conflict
      {RW, 0, 0, 0, true},
  };
  Make("shared", "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then "
                                    << c.access2 << "/" << c.share2);
    HANDLE first = Open("shared", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    HANDLE second = Open("shared", c.access2, c.share2, OPEN_EXISTING);
    // A wrong grant is recorded without ending the test, and the handle is still closed below, so
    // that the remaining rows start with no open handle.
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.granted);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(first);
    // Closing gives the access back.
    HANDLE again = Open("shared", c.access2, c.share2, OPEN_EXISTING);
    // The same request that may have been refused above must now succeed, whatever the row,
    // because both earlier handles are closed.
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
  }
}

// A hard link gives one file two names. The share check has to recognise the file itself, since
// comparing path strings would let the second open through.
TEST_F(Files, SharingFollowsTheFileNotThePath) {
  Make("one", "abc");
  std::filesystem::create_hard_link(Path("one"), Path("two"));
  HANDLE first = Open("one", R, SR, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  SetLastError(0);
  // Writing conflicts with the first handle, which shares only reading. CREATE_ALWAYS makes the
  // order matter as well: the conflict must be found before the file is cut to nothing.
  EXPECT_EQ(Open("two", W, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(SizeOf("one"), 3u);  // a refused CREATE_ALWAYS truncates nothing
  CloseHandle(first);
}

TEST_F(Files, ReadWriteNeedTheRightAccessAndNoOverlapped) {
  Make("f", "abc");
  // Both handles share reading and writing, so they can be open on the same file together and each
  // can be tried with the operation it lacks.
  HANDLE readOnly = Open("f", R, SRW, OPEN_EXISTING);
  HANDLE writeOnly = Open("f", W, SRW, OPEN_EXISTING);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
  char buffer[4] = {};
  DWORD n = 0;
  OVERLAPPED overlapped{};
  // The overlapped refusals belong to the POSIX layer: Windows reads and writes a file opened
  // without FILE_FLAG_OVERLAPPED at the OVERLAPPED's offset.
  const struct {
    const char* what;
    // Each call is stored and run only in the loop, after the last error has been reset for its
    // row.
    std::function<BOOL()> call;
    DWORD error;
    bool bPosixOnly;
  } cases[] = {
      {"write on a read handle", [&] { return WriteFile(readOnly, "x", 1, &n, nullptr); },
       ERROR_ACCESS_DENIED, false},
      {"read on a write handle", [&] { return ReadFile(writeOnly, buffer, 1, &n, nullptr); },
       ERROR_ACCESS_DENIED, false},
      {"overlapped read", [&] { return ReadFile(readOnly, buffer, 1, &n, &overlapped); },
       ERROR_INVALID_PARAMETER, true},
      {"overlapped write", [&] { return WriteFile(writeOnly, "x", 1, &n, &overlapped); },
       ERROR_INVALID_PARAMETER, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(_WIN32)
    if (c.bPosixOnly) continue;
#endif
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  // None of the refused writes changed the file.
  EXPECT_EQ(SizeOf("f"), 3u);
  CloseHandle(readOnly);
  CloseHandle(writeOnly);
}

TEST_F(Files, FileSizeGivesTheHighPart) {
  Make("big", "");
  // 5 GiB + 7 is 5368709127 bytes, more than 32 bits can hold. Taking off one 4 GiB unit leaves 1
  // GiB + 7, so the high part is 1 and the low part 1073741831.
  std::filesystem::resize_file(Path("big"), (std::uintmax_t{5} << 30) + 7);  // sparse on Linux: costs no space
  HANDLE f = Open("big", R, SR, OPEN_EXISTING);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(f, &high), (DWORD{1} << 30) + 7);
  EXPECT_EQ(high, 1u);
  CloseHandle(f);
}

TEST_F(Files, FileHandlesAreNotWaitable) {
#if defined(_WIN32)
  // The skip returns from the test at once, so the code below is compiled on Windows but not run
  // there.
  GTEST_SKIP() << "the refusal belongs to the POSIX layer; a Windows file handle is waitable";
#endif
  Make("f", "");
  HANDLE f = Open("f", R, SR, OPEN_EXISTING);
  SetLastError(0);
  // With a timeout of 0 the call does not wait. WAIT_FAILED tells a refused handle apart from one
  // that is merely not signalled, which would give WAIT_TIMEOUT.
  EXPECT_EQ(WaitForSingleObject(f, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(f);
}

TEST(ErrnoMap, GivesWin32Codes) {
#if defined(_WIN32)
  // Here the rest is compiled out as well, not just skipped, because it calls the errno map of the
  // POSIX layer.
  GTEST_SKIP() << "the errno map belongs to the POSIX layer; Windows reports its own codes";
#else
  // Several errno values share a code, such as EMFILE with ENFILE or EBUSY with EAGAIN, so the map
  // cannot be turned round. The last row, 4000, is not an errno in use and checks the fallback,
  // ERROR_GEN_FAILURE.
  const struct {
    int error;
    DWORD code;
  } cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},
      {EBADF, ERROR_INVALID_HANDLE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EROFS, ERROR_WRITE_PROTECT},
      {EBUSY, ERROR_BUSY},
      {EAGAIN, ERROR_BUSY},
      {EEXIST, ERROR_FILE_EXISTS},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EPIPE, ERROR_BROKEN_PIPE},
      {ENOSPC, ERROR_DISK_FULL},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {EIO, ERROR_IO_DEVICE},
      {ETIMEDOUT, ERROR_TIMEOUT},
      {EINTR, ERROR_OPERATION_ABORTED},
      {4000, ERROR_GEN_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(travix::platform::Win32FromErrno(c.error), c.code);
  }
#endif
}

}  // namespace
