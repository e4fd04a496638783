// The audit log: one JSON line per tool call that reached the door, in a file per UTC day
// ("YYYY-MM-DD.jsonl", 0600, folder 0700). Each line's "prev" is the SHA-256 (hex) of the bytes of
// the line before it, across days and restarts, so a removed or altered line breaks the chain.
// Files of days before today minus 90 are removed when the log moves to a new day.
//
//   Audit audit(dir);
//   AuditEntry e;
//   e.conn = c.id;  e.client = c.name;  e.door = "mcp";  e.tool = "search";  e.result = "ok";
//   (void)audit.Write(e);
//
// Thread safety: Write and Close may be called from any thread; lines never interleave and the
// chain's order is the order of the lines in the files.
#ifndef TAVRY_AGENTDOOR_AUDIT_H_
#define TAVRY_AGENTDOOR_AUDIT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/sha256.h"

namespace tavry::agentdoor {

// The longest line read back when the chain is picked up from disk.
inline constexpr size_t kAuditMaxLine = size_t{1} << 20;
inline constexpr int kAuditKeepDays = 90;

struct AuditEntry {
  int64_t time = 0;  // Unix ms; stamped by Write when 0
  std::string conn;
  std::string client;
  std::string run;  // left out when empty
  std::string door;
  std::string tool;
  std::vector<std::string> notes;  // left out when empty
  int64_t chars = 0;
  std::string result;
  std::vector<std::string> threads;  // left out when empty
  std::string prev;                  // set by Write, whatever the caller gave
};

// The compact line of `e`, without its newline.
std::string EncodeAuditLine(const AuditEntry& e);
// The same with `time` and `prev` in place of the entry's own, and the newline after it.
std::string EncodeAuditLine(const AuditEntry& e, int64_t time, std::string_view prev);
// The chain hash of a line's bytes (without its newline): 64 lower-case hex digits.
std::string AuditLineHash(std::string_view line);

class Audit {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms

  // The log in the folder `dir`; nothing is touched before the first Write.
  explicit Audit(std::string dir, Clock clock = {});
  ~Audit();
  Audit(const Audit&) = delete;
  Audit& operator=(const Audit&) = delete;

  // Appends the entry to today's file in one write. Errors (folder, opening, writing) leave the
  // entry out and the chain where it was.
  base::Result<void> Write(const AuditEntry& entry);
  // Closes the open file; a later Write opens the day's file again. The close error.
  base::Result<void> Close();

 private:
  base::Result<void> RotateLocked(const std::string& day, int64_t now)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  std::vector<std::string> FilesLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void PruneLocked(const std::vector<std::string>& files, int64_t now)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string dir_;
  const Clock clock_;
  base::Mutex mu_;
  std::string day_ ABSL_GUARDED_BY(mu_);
  std::string day_path_ ABSL_GUARDED_BY(mu_);  // the open day's file
  // The open day's span in Unix ms, so that a write inside it formats no date.
  int64_t day_start_ ABSL_GUARDED_BY(mu_) = 0;
  int64_t day_end_ ABSL_GUARDED_BY(mu_) = 0;
  base::Sha256 hasher_ ABSL_GUARDED_BY(mu_);  // one context for every line
  int fd_ ABSL_GUARDED_BY(mu_) = -1;
  std::string last_hash_ ABSL_GUARDED_BY(mu_);
};

// The last non-empty line of the file (a carriage return before its newline dropped); empty when
// there is none. Fails on a read error or a line longer than kAuditMaxLine.
base::Result<std::string> LastAuditLine(const std::string& path);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_AUDIT_H_
