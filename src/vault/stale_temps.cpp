// What writes an earlier run never finished left behind: every temporary file in '.tavry' (all
// of it is the program's own), and in the note folders only the ones that provably hold nothing
// but a copy, since there an exchanging write's displaced file carries the same temporary name
// and after a kill may hold the only copy of a change another program saved.
#include "vault/stale_temps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "atomicfile/atomicfile.h"
#include "atomicfile/temp_names.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/resolve_links.h"
#include "base/walk_names.h"

namespace tavry::vault {
namespace {

// Temporary files older than this process belong to writes that an earlier run never finished.
const int64_t kProcessStartMillis = base::NowUnixMillis();
// A file's time comes from the kernel's coarse clock, which may lag the one read above: a file
// this process writes at once could otherwise look older than the process.
constexpr int64_t kClockSlackMillis = 1000;
// A leftover larger than any note the engine writes is not one of its writes.
constexpr off_t kMaxComparedBytes = off_t{64} << 20;

void RemoveEach(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      base::Logf("[vault] a stale temporary file could not be removed: {}: {}", path,
                 std::strerror(errno));
    }
  }
}

void RemoveStaleTemps(const std::string& hidden) {
  std::vector<std::string> stale;
  // The store holds a folder per note: only names of temporary files get a status read.
  base::WalkNames(hidden, [&](const std::string& rel, bool is_dir) {
    if (is_dir) return true;
    if (!atomicfile::IsTempName(base::BasePath(rel))) return false;
    std::string path = base::JoinPath(hidden, rel);
    auto st = base::Lstat(path);
    if (st.ok() && S_ISREG(st->st_mode) && base::ModTimeMillis(*st) < kProcessStartMillis) {
      stale.push_back(std::move(path));
    }
    return false;
  });
  RemoveEach(stale);
}

// When the vault began: the birth of '.tavry', or its oldest record when that is older (a folder
// copied with its times kept). Nothing when neither can be read.
std::optional<int64_t> VaultBirthMillis(const std::string& hidden) {
  std::optional<int64_t> birth;
  struct statx sx;
  if (statx(AT_FDCWD, hidden.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0) {
    birth = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000 + sx.stx_btime.tv_nsec / 1000000;
  }
  auto names = base::ReadDirNames(hidden);
  if (!names.ok()) return birth;
  for (const std::string& name : *names) {
    auto st = base::Lstat(base::JoinPath(hidden, name));
    if (!st.ok() || !S_ISREG(st->st_mode)) continue;
    birth = std::min(birth.value_or(INT64_MAX), base::ModTimeMillis(*st));
  }
  return birth;
}

// The whole regular file at `path` when it has exactly `size` bytes, else nothing.
std::optional<std::string> ReadSized(const std::string& path, off_t size) {
  auto st = base::Lstat(path);
  if (!st.ok() || !S_ISREG(st->st_mode) || st->st_size != size) return std::nullopt;
  auto bytes = base::ReadFileHead(path, static_cast<size_t>(size) + 1);
  if (!bytes.ok() || bytes->size() != static_cast<size_t>(size)) return std::nullopt;
  return *std::move(bytes);
}

struct NoteTemp {
  std::string rel;   // the temporary file's
  std::string note;  // the note file it was written for, beside it
};

// Why the leftover `t` must stay, or empty when it only copies its note's file or the store's
// text for that note. Fresh files are the caller's to skip.
std::string WhyKept(const std::string& root, const NoteTemp& t, int64_t vault_birth,
                    const StoredText& stored) {
  const std::string path = base::JoinPath(root, t.rel);
  auto st = base::Lstat(path);
  if (!st.ok() || !S_ISREG(st->st_mode)) return "not a regular file";
  if (base::ModTimeMillis(*st) < vault_birth) return "older than the vault";
  // A write fills its temporary with no permission bits at all: one left so was cut short before
  // its data was whole, and never took another program's file's place. One left empty (cut short
  // as it was made) holds nothing anyone could lose.
  if ((st->st_mode & 07777) == 0 || st->st_size == 0) return "";
  if (st->st_size > kMaxComparedBytes) return "larger than any note this program writes";
  auto bytes = ReadSized(path, st->st_size);
  if (!bytes) return "it could not be read";
  auto note = ReadSized(base::JoinPath(root, t.note), st->st_size);
  if (note && *note == *bytes) return "";
  if (stored && stored(t.note, *bytes)) return "";
  return "it holds neither the note's bytes nor the store's";
}

}  // namespace

void Vault::SweepStaleTemps() const { vault::SweepStaleTemps(*this, {}); }

void SweepStaleTemps(const Vault& vault, const StoredText& stored) {
  const std::string& root = vault.Root();
  const std::string hidden = base::JoinPath(root, ".tavry");
  if (!base::NoLinksAlong(root, ".tavry")) return;
  RemoveStaleTemps(hidden);
  // Without a record of the vault's age, nothing tells its leftovers from a user's own files.
  const std::optional<int64_t> birth = VaultBirthMillis(hidden);
  if (!birth) return;
  std::vector<NoteTemp> found;
  base::WalkNames(root, [&](const std::string& rel, bool is_dir) {
    const std::string name = base::BasePath(rel);
    if (is_dir) return !IsHidden(name);
    const std::string_view target = atomicfile::TempTarget(name);
    if (target.empty() || IsHidden(target) || !IsNoteFile(target)) return false;
    found.push_back({rel, base::JoinPath(base::DirPath(rel), std::string(target))});
    return false;
  });
  std::vector<std::string> stale;
  for (const NoteTemp& t : found) {
    auto st = base::Lstat(base::JoinPath(root, t.rel));
    // This run's own writes, still in flight or not, are never touched.
    if (st.ok() && base::ModTimeMillis(*st) >= kProcessStartMillis - kClockSlackMillis) continue;
    const std::string why = WhyKept(root, t, *birth, stored);
    if (why.empty()) {
      stale.push_back(base::JoinPath(root, t.rel));
    } else {
      base::Logf("[vault] a file named like an unfinished note write was kept: {}: {}", t.rel, why);
    }
  }
  RemoveEach(stale);
}

}  // namespace tavry::vault
