// Regular files: CreateFileA, ReadFile, WriteFile, GetFileSize. POSIX has no share modes, so the
// opens of this process are checked against each other the way Windows checks them; other
// processes are not constrained.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix/kernel_object.h"

namespace travix::platform {
namespace {

constexpr DWORD kDataAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileObject : KernelObject {
  FileObject(int descriptor, DWORD desiredAccess, DWORD shareMode, const struct stat& st)
      : KernelObject(ObjectType::File),
        fd(descriptor),
        access(desiredAccess),
        share(shareMode),
        identity(st.st_dev, st.st_ino) {}
  const int fd;
  const DWORD access;
  const DWORD share;
  const std::pair<dev_t, ino_t> identity;
};
static_assert(sizeof(FileObject) <= kObjectSlot);

// Windows' rule: the new open must share every access already granted, and every open must
// share the access the new one asks for.
bool Compatible(DWORD access, DWORD share, const FileObject& other) {
  auto sharesAccess = [](DWORD shareMode, DWORD wanted) {
    return ((wanted & GENERIC_READ) == 0 || (shareMode & FILE_SHARE_READ) != 0) &&
           ((wanted & GENERIC_WRITE) == 0 || (shareMode & FILE_SHARE_WRITE) != 0);
  };
  return sharesAccess(other.share, access) && sharesAccess(share, other.access);
}

// The opens with data access, by file identity (so two paths to one file meet). Opens without
// data access neither conflict nor constrain, as on Windows.
class ShareRegistry {
 public:
  bool TryAdd(const FileObject* file) {
    if ((file->access & kDataAccess) == 0) return true;
    std::lock_guard lock(lock_);
    std::vector<const FileObject*>& opens = opens_[file->identity];
    for (const FileObject* other : opens) {
      if (!Compatible(file->access, file->share, *other)) return false;
    }
    opens.push_back(file);
    return true;
  }

  void Remove(const FileObject* file) {
    if ((file->access & kDataAccess) == 0) return;
    std::lock_guard lock(lock_);
    auto it = opens_.find(file->identity);
    if (it == opens_.end()) return;
    std::erase(it->second, file);
    if (it->second.empty()) opens_.erase(it);
  }

 private:
  std::mutex lock_;
  std::map<std::pair<dev_t, ino_t>, std::vector<const FileObject*>> opens_;
};

ShareRegistry& Shares() {
  static auto* registry = new ShareRegistry;  // never destroyed: handles may close during exit
  return *registry;
}

// Windows tells a missing file (2) from a missing directory on the way (3); ENOENT does not.
bool ParentIsDirectory(const char* path) {
  std::string_view name(path);
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const size_t slash = name.rfind('/');
  const std::string parent(slash == std::string_view::npos
                               ? std::string_view(".")
                               : name.substr(0, slash == 0 ? 1 : slash));
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HANDLE FailOpen(DWORD error, int fd = -1) {
  if (fd >= 0) close(fd);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

FileObject* FileFromHandle(HANDLE h) {
  auto* f = ObjectFromHandle<FileObject>(h, ObjectType::File);
  if (f == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

}  // namespace

void CloseFileObject(KernelObject* o) {
  auto* f = static_cast<FileObject*>(o);
  Shares().Remove(f);
  close(f->fd);
  delete f;
}

}  // namespace travix::platform

using namespace travix::platform;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  // Overlapped I/O and templates are not offered on POSIX files.
  if (fileName == nullptr || (desiredAccess & ~kDataAccess) != 0 || (shareMode & ~kShareAll) != 0 ||
      creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
      (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0 || templateFile != nullptr ||
      (creationDisposition == TRUNCATE_EXISTING && (desiredAccess & GENERIC_WRITE) == 0)) {
    return FailOpen(ERROR_INVALID_PARAMETER);
  }
  if (*fileName == '\0') return FailOpen(ERROR_PATH_NOT_FOUND);

  // O_NONBLOCK only so that opening a FIFO cannot hang; such paths are refused below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (desiredAccess == kDataAccess) {
    flags |= O_RDWR;
  } else if (desiredAccess == GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }

  bool existed = true;
  int fd;
  switch (creationDisposition) {
    case CREATE_NEW:
      fd = open(fileName, flags | O_CREAT | O_EXCL, 0666);
      existed = false;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Two steps, to know whether it existed (Windows reports 183 then).
      for (;;) {
        fd = open(fileName, flags);
        if (fd >= 0 || errno != ENOENT) break;
        fd = open(fileName, flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
          existed = false;
          break;
        }
        if (errno != EEXIST) break;
      }
      break;
    default:
      fd = open(fileName, flags);
      break;
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && !ParentIsDirectory(fileName)) return FailOpen(ERROR_PATH_NOT_FOUND);
    return FailOpen(Win32FromErrno(error));
  }

  struct stat st;
  if (fstat(fd, &st) != 0) return FailOpen(Win32FromErrno(errno), fd);
  if (S_ISDIR(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED, fd);
  if (!S_ISREG(st.st_mode)) return FailOpen(ERROR_NOT_SUPPORTED, fd);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  FileObject* f;
  try {
    f = new FileObject(fd, desiredAccess, shareMode, st);
  } catch (const std::bad_alloc&) {
    return FailOpen(ERROR_NOT_ENOUGH_MEMORY, fd);
  }
  if (!Shares().TryAdd(f)) {
    delete f;
    return FailOpen(ERROR_SHARING_VIOLATION, fd);
  }
  // Truncate only once the open is granted: a refused CREATE_ALWAYS leaves the file alone.
  if (existed &&
      (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
      ftruncate(fd, 0) != 0) {
    const int error = errno;
    Shares().Remove(f);
    delete f;
    return FailOpen(Win32FromErrno(error), fd);
  }
  SetLastError(existed &&
                       (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return f;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  FileObject* f = FileFromHandle(file);
  if (f == nullptr) return FALSE;
  if (overlapped != nullptr || read == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  if (buffer == nullptr && toRead != 0) return Fail(ERROR_NOACCESS);
  if ((f->access & GENERIC_READ) == 0) return Fail(ERROR_ACCESS_DENIED);
  auto* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < toRead) {  // a regular file reads in full unless the end comes first
    const ssize_t n = ::read(f->fd, bytes + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *read = done;
      return Fail(Win32FromErrno(errno));
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped) {
  FileObject* f = FileFromHandle(file);
  if (f == nullptr) return FALSE;
  if (overlapped != nullptr || written == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *written = 0;
  if (buffer == nullptr && toWrite != 0) return Fail(ERROR_NOACCESS);
  if ((f->access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < toWrite) {
    const ssize_t n = ::write(f->fd, bytes + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *written = done;
      return Fail(n == 0 ? ERROR_DISK_FULL : Win32FromErrno(errno));
    }
    done += static_cast<DWORD>(n);
  }
  *written = done;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  FileObject* f = FileFromHandle(file);
  if (f == nullptr) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetLastError(Win32FromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size);
  // A real low part of 0xFFFFFFFF is told from failure by a clear last error.
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}
