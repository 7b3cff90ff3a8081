// SPDX-License-Identifier: MIT
#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "held_folders.h"
#include "long_paths.h"

namespace klonyx {

// Wraps the Linux calls for listing, opening, identifying, moving, locking and reading files.
// Names are mostly looked up relative to an open folder, and a status becomes a FileIdentity or
// FileKey that later calls compare. Reading a file by name goes through a handle that is checked
// first and then reopened through /proc, so what was checked is what is read. Failures come back
// as false, a negative number or an invalid UniqueFd; where the reason is left in errno, it must
// be read before any other call.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Closes the held descriptor before taking `fd`, so it must not be handed the number it already
// holds: that would be closed and then kept.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

static_assert(sizeof(FileIdentity) <= 48, "a search keeps an identity for every file it reads");

FileIdentity FileIdentity::Of(const struct stat& info) {
  // Nanoseconds stay below 1,000,000,000, which fits in 30 bits, so cutting the change time's to
  // 31 bits loses nothing.
  return FileIdentity{info.st_dev,
                      info.st_ino,
                      info.st_size,
                      info.st_mtim.tv_sec,
                      info.st_ctim.tv_sec,
                      static_cast<std::uint32_t>(info.st_mtim.tv_nsec),
                      static_cast<std::uint32_t>(info.st_ctim.tv_nsec) & 0x7FFFFFFFu};
}

namespace {

bool SameModified(const FileIdentity& a, const FileIdentity& b) {
  return a.modified_seconds == b.modified_seconds &&
         a.modified_nanoseconds == b.modified_nanoseconds;
}

}  // namespace

bool FileIdentity::SameFile(const FileIdentity& other) const {
  // On one device the inode decides alone. Across two device numbers, equal inode, size and
  // modification time together still count as one file, unless either side is `on_view`, where
  // that evidence is not accepted.
  if (device == other.device) return inode == other.inode;
  return !on_view && !other.on_view && inode == other.inode && size == other.size &&
         SameModified(*this, other);
}

bool FileIdentity::MayBeOneFile(const FileIdentity& other) const {
  // The cautious counterpart of SameFile: across devices `on_view` answers true here and false
  // there. Whatever SameFile accepts, this accepts too.
  if (device == other.device) return inode == other.inode;
  return on_view || other.on_view ||
         (inode == other.inode && size == other.size && SameModified(*this, other));
}

bool FileIdentity::Unchanged(const FileIdentity& now) const {
  // The change time is left out on purpose: a rename, a new link or a change of permissions can
  // alter it while the content stays. Only operator== compares it as well.
  return Key() == now.Key() && size == now.size && SameModified(*this, now);
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  return Unchanged(other) && changed_seconds == other.changed_seconds &&
         changed_nanoseconds == other.changed_nanoseconds;
}

namespace {

// Calls `visit` with the name (NUL-terminated) and type of each entry of the open folder `folder`
// but "." and "..", read from its offset on. Read with getdents64 itself: a DIR stream costs a
// folder two fcntl calls, a status call and a 32 KiB allocation, and a scan lists tens of
// thousands of folders. A read error ends the listing, as readdir would.
template <typename Visit>
void ReadEntries(int folder, const Visit& visit) {
  // Aligned for dirent64, because the records are read in place through a cast pointer.
  alignas(dirent64) std::array<char, 32768> buffer;
  for (;;) {
    const ssize_t got = ::getdents64(folder, buffer.data(), buffer.size());
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      // Records differ in length, so the next one is found through d_reclen, and `at` moves on
      // before "." and ".." are skipped.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(entry->d_name, entry->d_type);
    }
  }
}

}  // namespace

bool ListFolder(const std::string& folder, Follow follow,
                const std::function<void(std::string_view name, const struct stat* info)>& visit,
                FileKey* listed) {
  // The folder's own path may be a link whatever `follow` says; `follow` applies only to the
  // entries inside.
  const UniqueFd dir = OpenFolderAt(AT_FDCWD, folder, Follow::kLinks);
  if (!dir.valid()) return false;
  if (listed != nullptr) {
    struct stat folder_info {};
    if (::fstat(dir.get(), &folder_info) != 0) return false;
    *listed = FileKey::Of(folder_info);
  }
  const int flags = follow == Follow::kLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  ReadEntries(dir.get(), [&](const char* name, unsigned char) {
    struct stat info {};
    // An entry whose status fails, such as one removed meanwhile or a broken link under kLinks, is
    // still visited, with a null `info`.
    const bool known = ::fstatat(dir.get(), name, &info, flags) == 0;
    visit(name, known ? &info : nullptr);
  });
  return true;
}

bool ListFolderNames(int folder,
                     const std::function<void(std::string_view name, unsigned char type)>& visit) {
  // From the start, whoever read the folder before.
  if (::lseek(folder, 0, SEEK_SET) != 0) return false;
  ReadEntries(folder, visit);
  return true;
}

std::vector<std::string> EntryNames(int folder) {
  std::vector<std::string> names;
  // The result of the listing is dropped, so an empty vector can also mean that the folder could
  // not be read.
  ListFolderNames(folder, [&](std::string_view name, unsigned char) { names.emplace_back(name); });
  return names;
}

bool NamesOpenEntry(int parent, const std::string& name, int fd) {
  struct stat by_name {};
  struct stat held {};
  // The name's own status is compared, links not followed: a link put at the name does not match,
  // even when it leads to the open file.
  return ::fstatat(parent, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && FileKey::Of(by_name) == FileKey::Of(held);
}

bool ListedAsFolder(int folder, std::string_view name, unsigned char type) {
  // Most entries are settled by the listed type without a system call. A link needs its target's
  // status, and DT_UNKNOWN comes from file systems that do not report types.
  if (type != DT_LNK && type != DT_UNKNOWN) return type == DT_DIR;
  struct stat info {};
  return StatEntry(folder, std::string(name), Follow::kLinks, info) && S_ISDIR(info.st_mode);
}

namespace {

// openat of a name of any length.
UniqueFd OpenReached(int folder, const std::string& name, int flags, mode_t mode = 0) {
  const ReachedName at(folder, name);
  if (!at.valid()) return {};
  return UniqueFd(::openat(at.folder(), at.name(), flags, mode));
}

// fstatat of a name of any length.
bool StatReached(int folder, const std::string& name, int flags, struct stat& info) {
  const ReachedName at(folder, name);
  return at.valid() && ::fstatat(at.folder(), at.name(), &info, flags) == 0;
}

}  // namespace

UniqueFd OpenFolderAt(int folder, const std::string& name, Follow follow) {
  const int no_links = follow == Follow::kLinks ? 0 : O_NOFOLLOW;
  return OpenReached(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | no_links);
}

UniqueFd CreateNewFileAt(int folder, const std::string& name) {
  // O_EXCL refuses any existing name, a broken link included, with EEXIST. The process's umask
  // narrows the 0666.
  return OpenReached(folder, name,
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

UniqueFd OpenFileAt(int folder, const std::string& name, Access access) {
  // Writing creates a missing file but does not truncate an existing one: its old content stays
  // until overwritten. O_NONBLOCK keeps the open of a FIFO from waiting for its other end.
  const int mode = access == Access::kRead ? O_RDONLY : O_WRONLY | O_CREAT;
  return OpenReached(folder, name, mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

UniqueFd OpenRegularForReading(const std::string& path, struct stat& info, int& error) {
  return OpenRegularForReading(AT_FDCWD, path, info, error);
}

UniqueFd OpenRegularForReading(int folder, const std::string& name, struct stat& info, int& error) {
  // O_PATH only takes hold of the entry without opening its content, so a FIFO does not block and
  // a device is not triggered before the type check.
  const UniqueFd handle = OpenReached(folder, name, O_PATH | O_CLOEXEC);
  if (!handle.valid()) {
    error = errno;
    return {};
  }
  if (::fstat(handle.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // One error for every unsuitable type; ReasonForOpenError and OpenAsCompared depend on EINVAL
    // meaning this.
    error = EINVAL;
    return {};
  }
  const int file = ReopenForReading(handle.get());
  if (file < 0) {
    error = -file;
    return {};
  }
  return UniqueFd(file);
}

namespace {

// The process's own descriptors as /proc shows them, held for the process's life: a name within
// it is one step to walk, not five. "/proc/self" is resolved as it is opened, to this process: a
// child of fork opens it again, or it would reopen its parent's descriptors, other files under
// the same numbers than those whose status it took.
int own_descriptors = -1;

int OpenOwnDescriptors() {
  return ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void OpenOwnDescriptorsAgainInChild() {
  if (own_descriptors >= 0) ::close(own_descriptors);
  own_descriptors = OpenOwnDescriptors();
}

int OwnDescriptors() {
  // A static initializer runs once even when several threads arrive together, so the folder is
  // opened once and the fork handler registered once.
  static const bool opened = [] {
    own_descriptors = OpenOwnDescriptors();
    ::pthread_atfork(nullptr, nullptr, OpenOwnDescriptorsAgainInChild);
    return true;
  }();
  (void)opened;
  return own_descriptors;
}

}  // namespace

int ReopenForReading(int handle) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const int descriptors = OwnDescriptors();
  // Room enough for any int: the longest, "-2147483648", takes 11 characters and the final NUL.
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "%d", handle);
  // Opening the descriptor's /proc entry gives a new open of the very file the handle holds, even
  // if its name now leads elsewhere. Without the held folder, the full path is walked instead.
  const int file = descriptors >= 0
                       ? ::openat(descriptors, name.data(), kFlags)
                       : ::open(("/proc/self/fd/" + std::string(name.data())).c_str(), kFlags);
  return file >= 0 ? file : -errno;
}

UniqueFd OpenFolder(const std::string& path, FileKey& key) {
  const EntryName at = Anchored(path);
  UniqueFd folder = OpenFolderAt(at.folder, at.name, Follow::kLinks);
  struct stat info {};
  // `key` is written only on success; on failure the folder closes itself.
  if (!folder.valid() || ::fstat(folder.get(), &info) != 0) return {};
  key = FileKey::Of(info);
  return folder;
}

bool StatEntry(int folder, const std::string& name, Follow follow, struct stat& info) {
  return StatReached(folder, name, follow == Follow::kLinks ? 0 : AT_SYMLINK_NOFOLLOW, info);
}

bool RemoveEntry(int folder, const std::string& name) {
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool RenameEntryNoReplace(int from_folder, const std::string& from, int to_folder,
                          const std::string& to) {
  // A non-zero value makes the call fail with that errno without asking the kernel; EINVAL thus
  // leads MoveEntryAside and MoveEntryBack into their other ways.
  if (const int refused = renames_without_replacing_fail_with.load()) {
    errno = refused;
    return false;
  }
  return ::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0;
}

namespace {

// Whether nothing, not even a broken link, stands at `name`; errno says why not.
bool NameFree(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  // Any other error, such as EACCES, leaves the question open and counts as not free.
  return errno == ENOENT;
}

}  // namespace

bool MoveEntryAside(int folder, const std::string& name, const std::string& hidden) {
  if (RenameEntryNoReplace(folder, name, folder, hidden)) return true;
  // EINVAL is how a file system without RENAME_NOREPLACE answers; any other error is final. A
  // plain rename replaces its target, hence the NameFree check before it.
  if (errno != EINVAL) return false;
  return NameFree(folder, hidden) && ::renameat(folder, name.c_str(), folder, hidden.c_str()) == 0;
}

bool MoveEntryBack(int folder, const std::string& hidden, const std::string& name) {
  if (RenameEntryNoReplace(folder, hidden, folder, name)) return true;
  if (errno != EINVAL) return false;
  // linkat never replaces an existing name, so the check and the move back are one step. For a
  // moment the file has both names, and then the hidden one is removed.
  if (::linkat(folder, hidden.c_str(), folder, name.c_str(), 0) == 0) {
    ::unlinkat(folder, hidden.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  // No links here (exFAT): a file saved under the name between this check and the rename would be
  // replaced; the window is one system call wide.
  return NameFree(folder, name) && ::renameat(folder, hidden.c_str(), folder, name.c_str()) == 0;
}

int TakeReadLease(int fd) {
  static const bool ignored = [] {
    struct sigaction now {};
    // Breaking a lease sends SIGIO, whose default action ends the process. It is ignored only
    // while still at that default, so a handler already installed stays.
    if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGIO, &ignore, nullptr);
    }
    return true;
  }();
  (void)ignored;
  return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
}

bool LeaseHeld(int fd) {
  // Once another process's open starts to break the lease, F_GETLEASE no longer reports F_RDLCK,
  // so false is the sign of a writer arriving.
  return ::fcntl(fd, F_GETLEASE) == F_RDLCK;
}

bool HoldExclusively(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void LetGoOfLock(int fd) {
  ::flock(fd, LOCK_UN);
}

// Only a hint, so its result is not checked. With 0 for `bytes` it covers the file up to its end.
void FetchAhead(int fd, std::uint64_t bytes) {
  ::posix_fadvise(fd, 0, static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
}

bool StartIsCached(int fd) {
  char byte = 0;
  iovec vector{&byte, 1};
  // Only EAGAIN means the byte would have to come from the disk. An empty file (0 bytes read) and
  // a file system that does not know RWF_NOWAIT both count as cached.
  return ::preadv2(fd, &vector, 1, 0, RWF_NOWAIT) >= 0 || errno != EAGAIN;
}

bool StatOpen(int fd, FileIdentity& identity) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  identity = FileIdentity::Of(info);
  return true;
}

long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
            std::uint64_t known_size) {
  std::size_t total = 0;
  // For a 100-byte file read with `size` 65536 from offset 0, the first pread gives 100; 0 + 100
  // reaches `known_size`, so the loop ends after one call. A short read before that point is
  // continued.
  while (total < size) {
    const ssize_t got =
        ::pread(fd, buffer + total, size - total, static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    // An error after some bytes were read still returns -1; the part already in `buffer` is not
    // reported.
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    // A short read that reaches the size the file had when opened is its end; asking again only
    // to be told so would double the reads of small files.
    if (total < size && offset + total >= known_size) break;
  }
  return static_cast<long>(total);
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privileges. If that fails, the
  // old limit simply stays.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // SIZE_MAX stands for no limit, so callers can compare against it like any other count.
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool StatFile(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  // Links are followed, and `identity` is left untouched when the answer is false.
  if (!StatReached(AT_FDCWD, path, 0, info) || !S_ISREG(info.st_mode)) return false;
  identity = FileIdentity::Of(info);
  return true;
}

bool StatFolder(const std::string& path, FileKey& key) {
  struct stat info {};
  if (!StatReached(AT_FDCWD, path, 0, info) || !S_ISDIR(info.st_mode)) return false;
  key = FileKey::Of(info);
  return true;
}

bool FileExists(const std::string& path) {
  FileIdentity identity;
  // False for a folder and for a broken link too: only a regular file counts.
  return StatFile(path, identity);
}

bool DeleteFile(const std::string& path) {
  const EntryName anchored = Anchored(path);
  const ReachedName at(anchored.folder, anchored.name);
  // Removes a link itself, not its target, and refuses folders, since no AT_REMOVEDIR is given.
  return at.valid() && ::unlinkat(at.folder(), at.name(), 0) == 0;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes also counts as failure, or the loop could go on forever. After false,
    // part of the data may already be written.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

long ReadFull(int fd, char* buffer, size_t size) {
  size_t total = 0;
  // Pipes and sockets may hand over less than was asked, so it reads on until `buffer` is full or
  // the end comes. A result below `size` therefore means the end, which ReadAll relies on.
  while (total < size) {
    const ssize_t got = ::read(fd, buffer + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<long>(total);
}

bool ReadAll(int fd, std::string& data) {
  char buffer[65536];
  for (;;) {
    const long got = ReadFull(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    data.append(buffer, static_cast<size_t>(got));
    // A file of exactly 65536 bytes fills the first block, so a second round reads 0 and ends the
    // loop. `data` is appended to, not cleared.
    if (got < static_cast<long>(sizeof buffer)) return true;
  }
}

}  // namespace klonyx
