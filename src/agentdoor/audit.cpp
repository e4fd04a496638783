/*
 * Keeps an append-only log of tool calls, one JSON line each in a file per day, where every line's
 * "prev" field carries a hash taken from the line before. Write takes the lock, rotates when no
 * file is open or the clock has left the current day, encodes the entry with the last hash,
 * appends it and then moves the hash on. RotateLocked picks the chain up from the newest file on
 * disk, so it continues over days and restarts, and then prunes old files. Methods ending in
 * Locked expect mu_ to be held.
 */
#include "agentdoor/audit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/sha256.h"
#include "base/time_layout.h"

namespace tavry::agentdoor {
namespace {

constexpr std::string_view kExt = ".jsonl";
constexpr int64_t kDayMs = int64_t{24} * 60 * 60 * 1000;

// Never negative for a positive `b`, unlike plain %, so a time before 1970 still gets a day start
// at or before it: FloorMod(-1, kDayMs) is 86399999.
int64_t FloorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

std::string DayOf(int64_t unix_ms) { return base::FormatTime("2006-01-02", unix_ms); }

// A write may take only part of the bytes, so the loop goes on with the rest, and it retries when
// a signal interrupts.
base::Result<void> WriteAll(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::OsError("write", name, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace

// The hash covers these exact bytes, so changing the order of fields, or when one is left out,
// changes the hash of the same entry.
std::string EncodeAuditLine(const AuditEntry& e, int64_t time, std::string_view prev) {
  base::JsonWriter w;
  w.Reserve(256);
  w.BeginObject();
  w.Field("t", time).Field("conn", e.conn).Field("client", e.client);
  w.FieldUnlessEmpty("run", e.run);
  w.Field("door", e.door).Field("tool", e.tool);
  w.FieldUnlessEmpty("notes", e.notes);
  w.Field("chars", e.chars).Field("result", e.result);
  w.FieldUnlessEmpty("threads", e.threads);
  w.Field("prev", prev);
  w.EndObject();
  std::string line = std::move(w.Finish()).value();  // no floating-point field: it cannot fail
  line.push_back('\n');
  return line;
}

// The line as it is hashed, without its newline, built from the entry's own time and prev.
std::string EncodeAuditLine(const AuditEntry& e) {
  std::string line = EncodeAuditLine(e, e.time, e.prev);
  line.pop_back();
  return line;
}

std::string AuditLineHash(std::string_view line) {
  return base::Hex(base::Sha256Of(base::Bytes(line)));
}

Audit::Audit(std::string dir, Clock clock)
    : dir_(std::move(dir)), clock_(clock ? std::move(clock) : Clock(base::NowUnixMillis)) {}

Audit::~Audit() { (void)Close(); }

base::Result<void> Audit::Write(const AuditEntry& entry) {
  base::MutexLock lock(mu_);
  int64_t now = clock_();
  // A clock set back past the day's start rotates too. After Close or a failed rotation fd_ is
  // negative, so the next Write opens a file again.
  if (fd_ < 0 || now < day_start_ || now >= day_end_) {
    TAVRY_RETURN_IF_ERROR(RotateLocked(DayOf(now), now));
    // With now = 90000000 the remainder is 3600000, so the day runs from 86400000 up to, but not
    // including, 172800000.
    day_start_ = now - FloorMod(now, kDayMs);
    day_end_ = day_start_ + kDayMs;
  }
  // An entry with time 0 gets the clock's time. The file is chosen by the clock in either case.
  std::string line = EncodeAuditLine(entry, entry.time != 0 ? entry.time : now, last_hash_);
  std::string_view bare(line.data(), line.size() - 1);
  hasher_.Reset();
  hasher_.Update(bare);
  base::Sha256Digest digest = hasher_.Final();
  TAVRY_RETURN_IF_ERROR(WriteAll(fd_, line, day_path_));
  // Moved on only after the write succeeded, so a failed entry does not become the next one's
  // "prev".
  last_hash_.clear();
  base::AppendHex(last_hash_, digest);
  return base::Ok();
}

base::Result<void> Audit::Close() {
  base::MutexLock lock(mu_);
  if (fd_ < 0) return base::Ok();
  // fd_ is cleared before closing, so even a failed close is not repeated by the destructor on a
  // descriptor number that may be in use again.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return base::OsError("close", dir_, errno);
  return base::Ok();
}

base::Result<void> Audit::RotateLocked(const std::string& day, int64_t now) {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir_, 0700));
  // Listed before today's file is opened, so a newly created, empty file is not taken for the
  // newest one when looking for the last line.
  std::vector<std::string> files = FilesLocked();
  if (!files.empty()) {
    auto last = LastAuditLine(base::JoinPath(dir_, files.back()));
    if (last.ok() && !last->empty()) last_hash_ = AuditLineHash(*last);
  }
  std::string path = base::JoinPath(dir_, day + std::string(kExt));
  // O_APPEND keeps the lines already in today's file after a restart; O_NOFOLLOW makes the open
  // fail if the name is a symbolic link.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::OsError("open", path, errno);
  fd_ = fd;
  day_ = day;
  day_path_ = std::move(path);
  PruneLocked(files, now);
  return base::Ok();
}

std::vector<std::string> Audit::FilesLocked() const {
  std::vector<std::string> out;
  auto names = base::ReadDirNames(dir_);
  if (!names.ok()) return out;
  for (std::string& name : *names) {
    if (!name.ends_with(kExt)) continue;
    auto st = base::Lstat(base::JoinPath(dir_, name));
    if (!st.ok() || S_ISDIR(st->st_mode)) continue;
    out.push_back(std::move(name));
  }
  return out;  // ReadDirNames sorts by name
}

void Audit::PruneLocked(const std::vector<std::string>& files, int64_t now) {
  std::string cutoff = DayOf(now - kAuditKeepDays * kDayMs);
  for (const std::string& name : files) {
    // Year-month-day names sort as text in date order, so no parsing is needed. The cutoff day
    // itself is kept.
    if (std::string_view(name).substr(0, name.size() - kExt.size()) < cutoff) {
      (void)base::Remove(base::JoinPath(dir_, name));
    }
  }
}

// Returns the last line that is not empty, without its line ending, or "" when there is none.
// Final text without a newline counts as a line.
base::Result<std::string> LastAuditLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::OsError("open", path, errno);
  // `current` outlives each read, so a line split between two buffers is put together again.
  std::string last, current;
  char buf[64 * 1024];
  base::Result<std::string> result = std::string();
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = base::OsError("read", path, errno);
      break;
    }
    if (n == 0) {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      if (!current.empty()) last = std::move(current);
      result = std::move(last);
      break;
    }
    bool too_long = false;
    for (char ch : std::string_view(buf, static_cast<size_t>(n))) {
      if (ch != '\n') {
        current.push_back(ch);
        // A line of exactly kAuditMaxLine bytes passes; one more ends the reading with an error,
        // which bounds the memory used.
        if (current.size() > kAuditMaxLine) too_long = true;
        if (too_long) break;
        continue;
      }
      if (!current.empty() && current.back() == '\r') current.pop_back();
      if (!current.empty()) last = std::move(current);
      current.clear();
    }
    if (too_long) {
      result = base::Error::New("reading " + path + ": token too long");
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace tavry::agentdoor
