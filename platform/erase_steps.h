// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/erase_records.h"
#include "platform/file_system.h"

namespace klonyx {

// The system calls of an erase (search/compared_files.cpp), each with a result in the erase's
// own terms: the engine above the platform decides what may be erased and in which order, and
// never reads errno or a file's status itself.

// Why the system refused a call, as the system gave it. The engine only carries it and tells one
// from another (the window counts the files refused for each reason); SystemReasonText names it.
class SystemReason {
 public:
  SystemReason() = default;
  // The reason the system gave as `error` (an errno value; 0: none).
  static SystemReason FromErrno(int error) {
    SystemReason reason;
    reason.error_ = error;
    return reason;
  }
  bool operator==(const SystemReason&) const = default;
  auto operator<=>(const SystemReason&) const = default;

 private:
  int error_ = 0;
  friend std::string SystemReasonText(SystemReason reason);
};

// The system's own words for `reason` (strerror's, in the locale's language and encoding).
std::string SystemReasonText(SystemReason reason);

// How a change of a name, or a call that makes or removes one, ended.
enum class NameFault : std::uint8_t {
  kNone,       // done
  kGone,       // nothing has the name (any more)
  kNameTaken,  // the name it was to get is taken
  kNoRoom,     // the disk has no room left to change a name (a full btrfs)
  kRefused,    // any other refusal: no permission, a read-only disk ...
};

// The end of such a call, and when it failed, the system's reason too (for any fault).
struct NameChange {
  NameFault fault = NameFault::kNone;
  SystemReason reason;
  bool done() const { return fault == NameFault::kNone; }
};

// Whether nothing stands at `path` any more, a broken link included: its own status, links not
// followed, reads as "no such file".
bool NothingAt(const std::string& path);

// What the name `name` of the open folder `folder` holds now.
struct NameLook {
  enum class Kind : std::uint8_t {
    kRegularFile,  // a regular file, or a link leading to one
    kOther,        // a folder, FIFO, device ..., or a link leading to no regular file
    kGone,         // nothing has the name
    kRefused,      // its status cannot be read: see `reason`
  };
  Kind kind = Kind::kRefused;
  FileIdentity entry;  // of the name itself, a link's own when it is one (but kGone, kRefused)
  FileIdentity file;   // of the regular file the name leads to (kRegularFile only)
  SystemReason reason;
};
NameLook LookAtName(int folder, const std::string& name);

// The file `name` of the open folder `folder` opened for reading, required to be `compared`
// unchanged (FileIdentity::Unchanged), or why not.
struct OpenedAsCompared {
  enum class Kind : std::uint8_t {
    kOpened,
    kChanged,  // gone, no regular file, or another file or content than `compared`
    kRefused,  // the system would not open it: see `reason`
  };
  Kind kind = Kind::kRefused;
  UniqueFd file;  // with kOpened
  SystemReason reason;
};
OpenedAsCompared OpenAsCompared(int folder, const std::string& name, const FileIdentity& compared);

// A read lease on a file open for reading only (TakeReadLease).
enum class ReadLease : std::uint8_t {
  kTaken,           // no other process has it open for writing, and one that opens it is seen
  kOpenForWriting,  // another process has it open for writing
  kNotHad,          // the file system or the file's owner gives none (FUSE, NFS, another user)
};
ReadLease TakeReadLeaseOn(int fd);

// What ReadBlockAt read, and why it could not read.
struct ReadOutcome {
  long bytes = -1;  // read, or -1
  SystemReason reason;
};
ReadOutcome ReadBlockAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                        std::uint64_t known_size);

// WriteEraseRecord (kRefused when it cannot be written).
NameChange RecordErase(int records, const EraseRecord& record, std::string& record_name);
// MoveEntryAside: kNameTaken when `hidden` is taken, kGone when `name` is, kNoRoom.
NameChange MoveAside(int folder, const std::string& name, const std::string& hidden);
// MoveEntryBack: kNameTaken when a file took `name` meanwhile.
NameChange MoveBack(int folder, const std::string& hidden, const std::string& name);
// RemoveEntry.
NameChange RemoveName(int folder, const std::string& name);

}  // namespace klonyx
