// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace klonyx {

// Why a file cannot be read as a search reads it, in the program's own terms: the engine above
// the platform neither reads errno nor looks at a file's status.
enum class FileReason : std::uint8_t {
  kNone,             // opened, or held
  kGone,             // nothing has the name (any more), or a folder on its path is not one
  kNotRegular,       // a folder, FIFO, socket or device, or one whose status cannot be read
  kLockedByAnother,  // another open of the file holds a lock on it
  kTooManyOpen,      // the process, or the system, has no file descriptor left
  kRefused,          // any other refusal: no permission, an I/O error ...
};

// The reason for an open of OpenRegularForReading that failed with `error`.
FileReason ReasonForOpenError(int error);

// A regular file open for reading and what it was when opened, or why it could not be opened.
struct OpenedFile {
  UniqueFd file;
  FileIdentity identity;                  // when `file` is valid
  FileReason reason = FileReason::kNone;  // when it is not
};

// OpenRegularForReading of the entry `name`.
OpenedFile OpenRegularFile(const EntryName& name);

// Takes an exclusive lock on the open file `fd` without waiting: kNone when it is held now,
// kLockedByAnother when another open of the file holds a lock, kRefused when the file system
// cannot lock.
FileReason LockExclusively(int fd);

}  // namespace klonyx
