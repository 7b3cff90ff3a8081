// SPDX-License-Identifier: MIT
#include "reference_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/long_paths.h"
#include "platform/paths.h"
#include "search/records.h"

namespace klonyx {

namespace {

// Finds duplicates by testing each record still in the list against the later ones, in list order.
// A pair must agree in size text, in extension if asked, and then in content, for which
// SameContent opens both files exclusively and reads them in step. Each match moves from the file
// list to the group list, so a record joins one group at most. Identities read from the open
// descriptors travel with the records, and a finished group is remembered file by file before it
// is emitted.
constexpr std::size_t kBlock = 1024;

// A negative result is handed on uncounted, so callers must check the sign before using it as a
// length.
long ReadBlock(int fd, char* buffer, SearchStats& stats) {
  const long got = klonyx::ReadFull(fd, buffer, kBlock);
  if (got > 0) stats.bytes_read += static_cast<std::uint64_t>(got);
  return got;
}

// A regular file opened for reading and held exclusively (flock), so no second open of the same
// file succeeds meanwhile; a special file is refused without blocking. Invalid on any failure.
// The path may be longer than the system takes whole.
klonyx::UniqueFd OpenExclusive(const std::string& path) {
  const klonyx::ReachedName at(AT_FDCWD, path);
  if (!at.valid()) return {};
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
  klonyx::UniqueFd file(::openat(at.folder(), at.name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return {};
  struct stat info {};
  // Asked of the descriptor, not the path, so the answer holds for the file opened even if its
  // name is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (!klonyx::HoldExclusively(file.get())) return {};
  return file;
}

// When opening fails, identity keeps the caller's value and nothing is counted.
klonyx::UniqueFd Open(const std::string& path, klonyx::FileIdentity& identity, SearchStats& stats) {
  klonyx::UniqueFd file = OpenExclusive(path);
  struct stat info {};
  if (file.valid() && ::fstat(file.get(), &info) == 0) {
    ++stats.files_opened;
    identity = klonyx::FileIdentity::Of(info);
  }
  return file;
}

// Both files opened shared with nobody, read block by block while they agree.
bool SameContent(const std::string& first_path, const std::string& second_path,
                 ComparisonContext& context, klonyx::FileIdentity& first_identity,
                 klonyx::FileIdentity& second_identity) {
  bool same = false;
  {
    // Both descriptors live in this inner block, so they are closed before the last WaitIfHeld and
    // a hold there keeps neither file.
    klonyx::UniqueFd first = Open(first_path, first_identity, context.stats);
    klonyx::UniqueFd second;
    // Two names of one file end here as different, because the hold on the first makes the second
    // open fail.
    if (first.valid()) second = Open(second_path, second_identity, context.stats);
    if (first.valid() && second.valid()) {
      char first_buffer[kBlock];
      char second_buffer[kBlock];
      long first_read = ReadBlock(first.get(), first_buffer, context.stats);
      long second_read = ReadBlock(second.get(), second_buffer, context.stats);
      auto block_same = [&] {
        // The signs are checked before the cast, as a negative count would become a huge length.
        // Two empty files give 0 and 0 and are the same.
        return first_read >= 0 && second_read >= 0 && first_read == second_read &&
               std::memcmp(first_buffer, second_buffer, static_cast<std::size_t>(first_read)) == 0;
      };
      same = block_same();
      context.host.WaitIfHeld();
      // A short block ends both files. At 1500 bytes the reads give 1024 and 476; at 2048 they
      // give 1024, 1024 and 0, and the empty last block still agrees.
      while (same && first_read == static_cast<long>(kBlock)) {
        first_read = ReadBlock(first.get(), first_buffer, context.stats);
        second_read = ReadBlock(second.get(), second_buffer, context.stats);
        context.host.WaitIfHeld();
        same = block_same();
      }
    }
  }
  context.host.WaitIfHeld();
  return same;
}

}  // namespace

void RunReferencePass(ComparisonContext& context) {
  klonyx::TStringList& file_list = context.file_list;
  klonyx::TStringList& group_list = context.output.Duplicates();
  // Where each record of the shrinking list stood in the scan, for the folder it was listed in.
  std::vector<std::size_t> scanned(static_cast<std::size_t>(file_list.Count()));
  std::iota(scanned.begin(), scanned.end(), std::size_t{0});
  std::vector<std::size_t> group_scanned;
  int groups = 0;
  // Count is asked again each round because the inner loop deletes records. The last record has
  // nothing after it to be tested against, and an empty list gives -1 and no round.
  for (int i = 0; i < file_list.Count() - 1; ++i) {
    group_list.Clear();
    group_scanned.clear();
    int duplicate_count = 0;
    // Identities of the files taken into this group, as they were when last read.
    klonyx::FileIdentity source_identity;
    std::map<int, klonyx::FileIdentity> duplicate_identities;
    for (int j = i + 1; j < file_list.Count(); ++j) {
      const std::string source(file_list.Get(i));
      const std::string candidate(file_list.Get(j));
      bool same = GetTagValue(candidate, "<r>") == GetTagValue(source, "<r>");
      if (same && context.compare_extensions) {
        same = klonyx::ExtractFileExtView(TagValueView(candidate, kPathTag)) ==
               klonyx::ExtractFileExtView(TagValueView(source, kPathTag));
      }
      klonyx::FileIdentity source_now;
      klonyx::FileIdentity candidate_now;
      if (same) {
        same = SameContent(RecordPath(source), RecordPath(candidate), context, source_now,
                           candidate_now);
      }
      if (same) {
        group_list.Add(candidate);
        ++duplicate_count;
        // Taken only on a match, so a later comparison that fails cannot replace what the last
        // matching read saw.
        source_identity = source_now;
        duplicate_identities[duplicate_count - 1] = candidate_now;
        group_scanned.push_back(scanned[static_cast<std::size_t>(j)]);
        // Must shrink together with file_list. If B matches A in A B C D, scanned becomes 0, 2, 3
        // and j steps back to 0, so the next round tests C at index 1, scanned as 2.
        scanned.erase(scanned.begin() + j);
        file_list.Delete(j);
        --j;
        context.host.StepProgress();
      }
      context.host.WaitIfHeld();
    }
    if (duplicate_count != 0) {
      const int group = groups++;
      // Only entries after i were erased, so index i still fits both lists.
      context.output.Remember(file_list.Get(i), source_identity,
                              context.files.Folder(scanned[static_cast<std::size_t>(i)]), group);
      for (int at = 0; at < group_list.Count(); ++at) {
        context.output.Remember(group_list.Get(at), duplicate_identities[at],
                                context.files.Folder(group_scanned[static_cast<std::size_t>(at)]),
                                group);
      }
      // Only the source is passed: group_list is the output's own list and must stay filled until
      // this call.
      context.output.Emit(file_list.Get(i));
    }
    context.host.WaitIfHeld();
    context.host.StepProgress();
  }
}

}  // namespace klonyx
