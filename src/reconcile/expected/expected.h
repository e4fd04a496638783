// The own-write record: every note file this device writes into the vault is recorded here before
// it is written (and again with the file's real modification time after), so that the change event
// the write itself causes is never absorbed back as a user's edit, and an edit made on disk later
// is taken in against the heads the written text stood on.
//
//   expected.RecordAt("a.md", bytes, mtime_ns, heads);
//   if (expected.IsOwnWrite("a.md", bytes_on_disk)) ...   // our own write: leave it alone
//
// Saved across runs as the sealed state file ".tavry/state/expected.json":
//   {"version": 1, "files": {"<path>": {"hash": "<64 hex>", "size": n, "mtime": ns,
//                                        "heads": ["<64 hex>", ...]}}}
// indented by two spaces; "heads" is left out when there are none.
//
// Thread safety: one reader-writer lock; writers take it exclusively, readers shared. The engine
// takes it while holding its own lock, never the other way round.
#ifndef TAVRY_RECONCILE_EXPECTED_EXPECTED_H_
#define TAVRY_RECONCILE_EXPECTED_EXPECTED_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "localsettings/localsettings.h"

namespace tavry::reconcile {

using Hash32 = std::array<uint8_t, 32>;

// This device's last write of one path.
struct FileState {
  Hash32 hash{};              // SHA-256 of the bytes written
  int64_t size = 0;           // their length
  int64_t mod_time = 0;       // Unix nanoseconds
  std::vector<Hash32> heads;  // the note's heads the written text stands on; may be empty
  friend bool operator==(const FileState&, const FileState&) = default;
};

inline constexpr std::string_view kExpectedLabel = "state/expected.json";

class Expected {
 public:
  Expected() = default;
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;

  void RecordAt(const std::string& path, std::string_view bytes, int64_t mod_time,
                std::vector<Hash32> heads);
  void Record(const std::string& path, std::string_view bytes, int64_t mod_time) {
    RecordAt(path, bytes, mod_time, {});
  }
  // RecordAt for bytes whose hash the caller has already: a long note's costs more than its write.
  void Put(const std::string& path, FileState state);
  // Replaces the heads of an existing entry; adds nothing.
  void Rehead(const std::string& path, std::vector<Hash32> heads);
  // The recorded hash equals the bytes' SHA-256 (size, time and heads are not compared).
  bool IsOwnWrite(const std::string& path, std::string_view bytes) const;
  // An entry with exactly that size and time exists.
  bool Unchanged(const std::string& path, int64_t size, int64_t mod_time) const;
  // The entry; an empty one and false when there is none.
  std::pair<FileState, bool> Get(const std::string& path) const;
  void Forget(const std::string& path);
  // Moves (Rename) or copies (CopyTo) an existing entry; nothing without one.
  void Rename(const std::string& from, const std::string& to);
  void CopyTo(const std::string& from, const std::string& to);
  size_t Len() const;

  // The JSON text of the state file.
  std::string Marshal() const;

  // Replaces every entry with `files` (what ParseExpected read).
  void Reset(absl::flat_hash_map<std::string, FileState> files);

 private:
  mutable base::SharedMutex mu_;
  absl::flat_hash_map<std::string, FileState> files_ ABSL_GUARDED_BY(mu_);
};

// The entries of a state file's text. A JSON syntax error, or a value of the wrong type, is an
// error; "version" is not checked; an entry whose hash is not 64 hex digits is left out, and one
// with a malformed head keeps no heads.
base::Result<absl::flat_hash_map<std::string, FileState>> ParseExpected(std::string_view json);

// `root`/.tavry/state/expected.json read through `seal` (may be null); an empty record on any
// failure to read, open or parse. Whether it was read.
bool LoadExpected(const std::string& root, localsettings::Sealer* seal, Expected& into);
// Writes the record through `seal` (may be null), mode 0600, making its folder (0755).
base::Result<void> SaveExpected(const std::string& root, localsettings::Sealer* seal,
                                const Expected& expected);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_EXPECTED_EXPECTED_H_
