// SPDX-License-Identifier: MIT
#include "file_reasons.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace klonyx {

// Turns the errno of a failed open or lock into a FileReason, so that callers of OpenRegularFile
// and LockExclusively get a reason instead of an error number.
FileReason ReasonForOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileReason::kGone;
    case EINVAL:  // what OpenRegularForReading says of anything but a regular file
      return FileReason::kNotRegular;
    case EMFILE:
    case ENFILE:
      return FileReason::kTooManyOpen;
    default:
      return FileReason::kRefused;
  }
}

OpenedFile OpenRegularFile(const EntryName& name) {
  OpenedFile opened;
  struct stat info {};
  int error = 0;
  opened.file = OpenRegularForReading(name.folder, name.name, info, error);
  if (opened.file.valid()) {
    opened.identity = FileIdentity::Of(info);
  } else {
    opened.reason = ReasonForOpenError(error);
  }
  return opened;
}

FileReason LockExclusively(int fd) {
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. The lock belongs to this open of the
  // file, so a second open in the same process is refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileReason::kNone;
  return errno == EWOULDBLOCK ? FileReason::kLockedByAnother : FileReason::kRefused;
}

}  // namespace klonyx
