// SPDX-License-Identifier: MIT
#include "erase_steps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace klonyx {

namespace {

// The end of a call that changes a name: done, or failed with `error` (errno right after it).
NameChange Changed(bool done, int error) {
  // On success `error` is ignored, so callers may pass whatever errno held before the call.
  if (done) return {};
  NameFault fault = NameFault::kRefused;
  // Only three errors are told apart, as callers act on them differently from a plain refusal.
  // EACCES or EROFS, for example, stays kRefused, and `reason` still carries the exact number.
  switch (error) {
    case ENOENT:
      fault = NameFault::kGone;
      break;
    case EEXIST:
      fault = NameFault::kNameTaken;
      break;
    case ENOSPC:
      fault = NameFault::kNoRoom;
      break;
    default:
      break;
  }
  return {fault, SystemReason::FromErrno(error)};
}

}  // namespace

std::string SystemReasonText(SystemReason reason) {
  return std::strerror(reason.error_);
}

bool NothingAt(const std::string& path) {
  struct stat info {};
  // A status that fails for another reason, such as EACCES, answers false: a path that cannot be
  // looked at does not count as gone.
  return !StatEntry(AT_FDCWD, path, Follow::kNoLinks, info) && errno == ENOENT;
}

NameLook LookAtName(int folder, const std::string& name) {
  NameLook look;
  struct stat info {};
  if (!StatEntry(folder, name, Follow::kNoLinks, info)) {
    const int error = errno;
    look.kind = error == ENOENT ? NameLook::Kind::kGone : NameLook::Kind::kRefused;
    look.reason = SystemReason::FromErrno(error);
    return look;
  }
  // Taken before the links are followed, since the second StatEntry overwrites `info`.
  look.entry = FileIdentity::Of(info);
  look.kind = NameLook::Kind::kOther;
  // A broken link ends here: its own status was read, its target's was not, so it is kOther with
  // `entry` set and no reason.
  if (S_ISLNK(info.st_mode) && !StatEntry(folder, name, Follow::kLinks, info)) return look;
  if (!S_ISREG(info.st_mode)) return look;
  look.kind = NameLook::Kind::kRegularFile;
  look.file = FileIdentity::Of(info);
  return look;
}

OpenedAsCompared OpenAsCompared(int folder, const std::string& name, const FileIdentity& compared) {
  OpenedAsCompared opened;
  struct stat info {};
  int error = 0;
  opened.file = OpenRegularForReading(folder, name, info, error);
  if (opened.file.valid()) {
    // `info` describes the file that was opened, not a second look at the name, so replacing the
    // name after the open cannot slip another file past the comparison.
    if (compared.Unchanged(FileIdentity::Of(info))) {
      opened.kind = OpenedAsCompared::Kind::kOpened;
    } else {
      opened.file.reset();
      opened.kind = OpenedAsCompared::Kind::kChanged;
    }
    return opened;
  }
  // Gone, or replaced by anything but a regular file (EINVAL), under the name that was checked.
  if (error == ENOENT || error == EINVAL) {
    opened.kind = OpenedAsCompared::Kind::kChanged;
  } else {
    opened.kind = OpenedAsCompared::Kind::kRefused;
    opened.reason = SystemReason::FromErrno(error);
  }
  return opened;
}

ReadLease TakeReadLeaseOn(int fd) {
  // TakeReadLease returns the errno itself, with 0 for success; EAGAIN is its answer when the file
  // is open for writing.
  const int error = TakeReadLease(fd);
  if (error == 0) return ReadLease::kTaken;
  return error == EAGAIN ? ReadLease::kOpenForWriting : ReadLease::kNotHad;
}

ReadOutcome ReadBlockAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                        std::uint64_t known_size) {
  ReadOutcome read;
  read.bytes = ReadAt(fd, buffer, size, offset, known_size);
  // Zero bytes mean the end of the file, not a failure, so errno is read only for a negative
  // count.
  if (read.bytes < 0) read.reason = SystemReason::FromErrno(errno);
  return read;
}

NameChange RecordErase(int records, const EraseRecord& record, std::string& record_name) {
  if (WriteEraseRecord(records, record, record_name)) return {};
  // Whatever the system said, the record is not there: the move it would announce must not be
  // made.
  return {NameFault::kRefused, SystemReason::FromErrno(errno)};
}

NameChange MoveAside(int folder, const std::string& name, const std::string& hidden) {
  // The call gets its own statement because the order in which arguments are evaluated is not
  // fixed: within Changed's arguments, errno could be read before the move sets it.
  const bool moved = MoveEntryAside(folder, name, hidden);
  return Changed(moved, errno);
}

NameChange MoveBack(int folder, const std::string& hidden, const std::string& name) {
  const bool moved = MoveEntryBack(folder, hidden, name);
  return Changed(moved, errno);
}

NameChange RemoveName(int folder, const std::string& name) {
  const bool removed = RemoveEntry(folder, name);
  return Changed(removed, errno);
}

}  // namespace klonyx
