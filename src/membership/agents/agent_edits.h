// The agent edits record: for each note of a vault, the AI agents that ever changed it, named by
// the client name their changes carry in their provenance. It lets the vault's search find the
// notes an agent touched. It lives in memory and in ".tavry/agent-edits.json", written a while
// after it first changes:
//
//   {"<note id, 32 lower-case hex digits>": ["<client>", ...], ...}
//
// compact JSON, keys sorted, each list sorted bytewise with each name once, every note that ever
// had an agent edit included, replaced atomically with mode 0600.
//
//   AgentEdits edits(vault_root);                 // loads the file
//   edits.Add(change.prov, note);                 // from the store's provenance hook
//   edits.Clients(note);                          // {"claude", "cursor"}
//
// Names come from other devices' changes: each is made valid UTF-8 and cut to kMaxClientBytes at
// a character boundary, and a note keeps at most kMaxClientsPerNote names (the next one is logged
// once and dropped). A file that cannot be read, or is not an object of string lists, loads as
// an empty record and is replaced at the next write. A write that fails is logged (once until one
// succeeds) and leaves the record changed, so the next change and the close write it again.
//
// Thread safety: every method may be called from any thread. One lock guards the names, the
// changed mark and the timer; the file is written outside it, one write at a time, so an older
// picture never replaces a newer one.
#ifndef TAVRY_MEMBERSHIP_AGENTS_AGENT_EDITS_H_
#define TAVRY_MEMBERSHIP_AGENTS_AGENT_EDITS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/engine/timers.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

inline constexpr size_t kMaxClientBytes = 256;
inline constexpr size_t kMaxClientsPerNote = 64;

struct AgentEditsOptions {
  using WriteFn = std::function<base::Result<void>(const std::string& path, std::string_view data,
                                                   mode_t mode)>;
  std::chrono::milliseconds delay = std::chrono::seconds(2);  // from the first change to a write
  WriteFn write;                                              // empty: atomicfile::WriteFile
};

class AgentEdits {
 public:
  using Options = AgentEditsOptions;
  using WriteFn = AgentEditsOptions::WriteFn;

  // Loads `<root>/.tavry/agent-edits.json`.
  explicit AgentEdits(const std::string& root, Options options = {});
  AgentEdits(const AgentEdits&) = delete;
  AgentEdits& operator=(const AgentEdits&) = delete;

  // Records the provenance's client for the note; nothing for a provenance without one. A new
  // name arms the one pending write unless one is armed (or the record is stopped).
  void Add(const vsync::Provenance& prov, const vsync::NoteID& note);
  // Writes the file when the record changed since its last write.
  void Flush();
  // The names recorded for the note, sorted bytewise; none when it has none.
  std::vector<std::string> Clients(const vsync::NoteID& note) const;
  // Arms no write from now on; a pending one still runs. Changes go on being recorded.
  void Stop();
  // The record's file.
  const std::string& Path() const { return path_; }

 private:
  void Load();

  const std::string path_;
  const Options options_;
  mutable base::Mutex mu_;
  // Hashed, for the common case of a name the note already lists; the file sorts its keys.
  absl::flat_hash_map<vsync::NoteID, std::set<std::string>> by_ ABSL_GUARDED_BY(mu_);
  std::set<vsync::NoteID> flooded_ ABSL_GUARDED_BY(mu_);  // notes whose overflow was logged
  bool dirty_ ABSL_GUARDED_BY(mu_) = false;
  bool armed_ ABSL_GUARDED_BY(mu_) = false;
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
  bool failing_ ABSL_GUARDED_BY(mu_) = false;  // the last write failed and was logged
  base::Mutex write_mu_;                       // one write at a time, in the order taken
  reconcile::Timers timers_;                   // last: stopped before the fields it reads go
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_AGENTS_AGENT_EDITS_H_
