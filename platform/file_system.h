// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klonyx {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How a file is named for opening: by its name in the open folder `folder`, or by its whole path
// when `folder` is AT_FDCWD.
struct EntryName {
  int folder = AT_FDCWD;
  std::string name;
};

// The device and inode of a file or folder: the same pair is the same file under any name.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  static FileKey Of(const struct stat& info) { return {info.st_dev, info.st_ino}; }
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) *
                                          0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(key.device));
  }
};

// What identifies one file's content as the program last saw it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  // The modification and change times, seconds and nanoseconds apart: a search keeps an identity
  // for every file it reads, and two timespecs would pad it by 8 bytes.
  std::int64_t modified_seconds = 0;
  std::int64_t changed_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  // 31 bits hold any count of nanoseconds; the bit left over keeps the identity at 48 bytes.
  std::uint32_t changed_nanoseconds : 31 = 0;
  // The file lies on a view: a file system that may show files stored elsewhere under numbers of
  // its own (overlay, FUSE). Status calls do not tell; whoever takes the identity for a search
  // sets it (see ViewDevices).
  std::uint32_t on_view : 1 = 0;

  static FileIdentity Of(const struct stat& info);
  FileKey Key() const { return {device, inode}; }

  // One file under two names, so that reading one is reading the other: the same device and
  // inode; or, on two devices neither of which is a view, the same inode, size and modification
  // time (a local folder mounted again over NFS or 9p). A view's numbers prove nothing on another
  // device: it may show another file under the same inode.
  bool SameFile(const FileIdentity& other) const;
  // Never to be paired as copies: SameFile, the same inode, size and modification time on two
  // devices, or two devices either of which is a view. A view may show a file of another device
  // under numbers of its own (mergerfs its own inode, an overlay with xino 2^62 plus the inode,
  // an overlay an edited file under its lower file's inode), so two such names may be one file,
  // and erasing one would erase the other. Missing a true copy costs a result, never data.
  bool MayBeOneFile(const FileIdentity& other) const;
  // The same file with the same content as far as its status tells: device, inode, size and
  // modification time. The change time is left out: it moves when a further name of the file is
  // erased or its mode changes, neither of which touches the content.
  bool Unchanged(const FileIdentity& now) const;
  // Unchanged, and the change time too.
  bool operator==(const FileIdentity& other) const;
};

enum class Follow { kLinks, kNoLinks };

// The ways the program opens a file or folder by name: `name` is an entry of the open folder
// `folder`, or a path when `folder` is AT_FDCWD. None blocks on a FIFO or device and none is
// inherited by a program started later. Each is invalid on failure, with errno set.
//
// Here and below, a name or path may be of any length, PATH_MAX or longer too (ReachedName).
//
// The folder `name` for listing its entries; `follow`: whether a link in its place is followed.
UniqueFd OpenFolderAt(int folder, const std::string& name, Follow follow);
// A new file `name`, made by this very call for writing (mode 0666 less the umask): it fails with
// EEXIST when anything, a link included, has that name.
UniqueFd CreateNewFileAt(int folder, const std::string& name);
enum class Access { kRead, kWrite };
// The file `name` for reading, or for writing (made when missing), never through a link; what it
// is, a regular file or not, is for the caller to check.
UniqueFd OpenFileAt(int folder, const std::string& name, Access access);

// Calls `visit(name, info)` for every entry of `folder` but "." and "..", in the order the listing
// returns them, with the entry's status (links followed or not). An entry whose status cannot be
// read is passed with `info == nullptr`. Returns false when the folder cannot be listed; else
// `listed`, when given, receives the identity of the folder that was listed.
bool ListFolder(const std::string& folder, Follow follow,
                const std::function<void(std::string_view name, const struct stat* info)>& visit,
                FileKey* listed = nullptr);

// Calls `visit(name, type)` for every entry of the open folder `folder` but "." and "..", with the
// type the listing gives (DT_REG, DT_DIR, DT_LNK, ...; DT_UNKNOWN where the file system does not
// tell): no status call is made. Returns false when the folder cannot be listed.
bool ListFolderNames(int folder,
                     const std::function<void(std::string_view name, unsigned char type)>& visit);
// The names of every entry of the open folder `folder` but "." and "..", taken at once, so that
// the caller may remove or rename entries while it goes through them.
std::vector<std::string> EntryNames(int folder);
// Whether the entry `name` of the open folder `parent` is, itself (a link not followed), the file
// or folder open as `fd`: a name may have been given to another since `fd` was opened by it.
bool NamesOpenEntry(int parent, const std::string& name, int fd);
// Whether the entry `name` of the open folder `folder`, which ListFolderNames gave with `type`,
// is a folder, links followed. The listing's type is trusted where it tells; only a link, or an
// entry of a file system that does not tell, costs a status call. A broken link is no folder.
bool ListedAsFolder(int folder, std::string_view name, unsigned char type);

// Opens `path` (links followed) for reading only when it is a regular file, and fills `info`.
// The name is first opened as a handle that reads nothing, so a FIFO or device that took the
// name since the scan is never opened: no writer sees a reader arrive, no device acts. Invalid on
// failure, with `error` set to the reason (EMFILE or ENFILE: too many files open).
UniqueFd OpenRegularForReading(const std::string& path, struct stat& info, int& error);
// The same for the entry `name` of the open folder `folder`.
UniqueFd OpenRegularForReading(int folder, const std::string& name, struct stat& info, int& error);

// Opens for reading the very file the handle `handle` (O_PATH) holds, whatever its name now names:
// the handle's link in this process's /proc descriptor folder leads to it. Returns the descriptor,
// or -errno.
int ReopenForReading(int handle);

// Opens the folder `path` (links followed) and tells its identity; invalid when it cannot. A path
// within a HeldFolder is reached through it.
UniqueFd OpenFolder(const std::string& path, FileKey& key);
// Status of the entry `name` of the open folder `folder`; false when it cannot be read.
bool StatEntry(int folder, const std::string& name, Follow follow, struct stat& info);
// Removes the entry `name` (a link itself, never its target) from the open folder `folder`.
// False with errno set when it could not.
bool RemoveEntry(int folder, const std::string& name);

// Renames the entry `from` of the open folder `from_folder` to `to` in the open folder
// `to_folder`, only while nothing stands at `to`: never replaces a file. False with errno set
// (EEXIST: the name is taken; EINVAL: the file system cannot rename without replacing, as FUSE
// file systems cannot; ENOSPC: no room to rename).
bool RenameEntryNoReplace(int from_folder, const std::string& from, int to_folder,
                          const std::string& to);

// For tests only: when not 0, RenameEntryNoReplace fails with this errno before it asks the
// system, so the ways around a file system that cannot rename without replacing (EINVAL) or has
// no room left (ENOSPC) run on any file system.
inline std::atomic<int> renames_without_replacing_fail_with{0};

// Moves the entry `name` of the open folder `folder` to the fresh name `hidden` of ours in the
// same folder, never replacing a file. Where the system cannot rename without replacing, the
// name is checked to be free and then renamed: nobody aims at a fresh random name. The caller
// checks what was moved. False with errno set (EEXIST: `hidden` is taken).
bool MoveEntryAside(int folder, const std::string& name, const std::string& hidden);
// Moves the entry `hidden` of the open folder `folder` back to `name`, never replacing a file that
// took `name` meanwhile (EEXIST). Where the system cannot rename without replacing, the file is
// linked under `name` (which fails when the name is taken) and `hidden` removed; where it cannot
// link either, the name is checked to be free right before a rename. False with errno set.
bool MoveEntryBack(int folder, const std::string& hidden, const std::string& name);

// A read lease on the open file `fd` (opened for reading only): the kernel grants it only while no
// process has the file open for writing, and breaks it when one opens it for writing. 0 when
// taken; EAGAIN when the file is open for writing; another errno where leases are not had (EINVAL
// on FUSE or NFS, EACCES on a file of another user). The lease break's signal (SIGIO) is ignored
// from the first call on: a break is seen by LeaseHeld, never by a signal that would end the
// program.
int TakeReadLease(int fd);
// Whether the read lease on `fd` is still held: false once another process began to open the file
// for writing (it then waits until the lease is let go, at most the system's lease-break-time).
bool LeaseHeld(int fd);

// Takes an exclusive lock without waiting; false when someone else holds the file.
bool HoldExclusively(int fd);
// Lets go of the lock taken on `fd` (by HoldExclusively or LockExclusively) at once. Closing the
// descriptor is not enough: the lock goes only with the last reference to the open file, and a
// read through io_uring may keep one a moment after it completed, so that the file would still
// look locked to the next bucket or splitter that opens it.
void LetGoOfLock(int fd);

// Asks the system to start reading the first `bytes` of the open file now; a hint only.
void FetchAhead(int fd, std::uint64_t bytes);
// The first byte of the open file is in the page cache (or it has none): a read of it would not
// wait for a disk. Reads that byte without counting it anywhere.
bool StartIsCached(int fd);

// Status of an open file; false when it cannot be read.
bool StatOpen(int fd, FileIdentity& identity);
// Status of `path` (links followed) when it is a regular file; false otherwise or when it cannot be
// read.
bool StatFile(const std::string& path, FileIdentity& identity);
// Identity of `path` (links followed) when it is a folder; false otherwise or when it cannot be
// read.
bool StatFolder(const std::string& path, FileKey& key);

// Reads up to `size` bytes at `offset`, retrying short reads; fewer only at the end of the file,
// which a read reaching `known_size` is taken to be. Returns the bytes read or -1.
long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::uint64_t known_size);

// Raises the soft limit of open files to the hard limit, so large groups can be held open.
void RaiseOpenFileLimit();
// How many files the process may hold open at once (its soft limit).
std::size_t OpenFileLimit();

// True when `path` names a regular file, after following links.
bool FileExists(const std::string& path);

// Removes the name `path` (a link itself, never its target), through a HeldFolder when it lies
// within one. True on success.
bool DeleteFile(const std::string& path);

// Writes all of `data`; false when the file took fewer bytes.
bool WriteAll(int fd, std::string_view data);
// Reads from the current offset to the end into `data`; false on a read error.
bool ReadAll(int fd, std::string& data);
// Reads up to `size` bytes, retrying short reads until end of file; returns bytes read or -1.
long ReadFull(int fd, char* buffer, size_t size);

}  // namespace klonyx
