// errno -> Win32 error codes: the one place where POSIX errors are translated.
#include <cerrno>

#include "os/posix/win32_posix.h"

namespace travix::platform {
namespace {

struct ErrnoCode {
  int error;
  DWORD code;
};

// Some names can share one number: on Linux EAGAIN equals EWOULDBLOCK and EOPNOTSUPP equals
// ENOTSUP. An array accepts such repeats where switch cases would not compile, but only the first
// matching row is reached, so aliased rows must carry the same code.
constexpr ErrnoCode kErrnoCodes[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},  // what Windows answers for opening a directory as a file
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {EBUSY, ERROR_BUSY},
    {EAGAIN, ERROR_BUSY},
    {EWOULDBLOCK, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EFAULT, ERROR_NOACCESS},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ESPIPE, ERROR_SEEK},
    {EIO, ERROR_IO_DEVICE},
    {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
    {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EINTR, ERROR_OPERATION_ABORTED},
    {ECANCELED, ERROR_OPERATION_ABORTED},
};

}  // namespace

// Leaves the thread's last error untouched; callers set it from the result. ENOENT gives
// ERROR_FILE_NOT_FOUND here, so CreateFileA checks the parent directory beforehand to report
// ERROR_PATH_NOT_FOUND instead.
DWORD Win32FromErrno(int error) {
  for (const ErrnoCode& e : kErrnoCodes) {
    if (e.error == error) return e.code;
  }
  // An errno without a row, such as ELOOP, still yields a nonzero code, so it cannot pass for
  // ERROR_SUCCESS.
  return ERROR_GEN_FAILURE;
}

}  // namespace travix::platform
