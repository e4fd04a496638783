// The note records of an open vault by note id, and the note-state file that keeps them across
// runs so that a vault opens without loading its documents.
//
//   NoteStates states;
//   states.Set(id, RecordFor(doc, path, stamp));
//   std::string json = states.Marshal();      // {"version":4,"notes":{"<32 hex>":{...}}}
//   auto back = ParseStateFile(json);         // one bad record costs only that record
//
// Thread safety: one reader-writer lock guards the map; reads return copies. The generation is
// atomic, so a reader compares it without the lock. Lock order: the note states before the
// index (SeedIndex takes both).
#ifndef TAVRY_RECONCILE_NOTESTATE_NOTE_STATES_H_
#define TAVRY_RECONCILE_NOTESTATE_NOTE_STATES_H_

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "localsettings/localsettings.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

using RecordMap = absl::flat_hash_map<vsync::NoteID, NoteRecord>;

inline constexpr int kStateFileVersion = 4;
inline constexpr std::string_view kStateFileLabel = "state/index.json";

class NoteStates {
 public:
  NoteStates() = default;
  NoteStates(const NoteStates&) = delete;
  NoteStates& operator=(const NoteStates&) = delete;

  std::optional<NoteRecord> Get(const vsync::NoteID& id) const;
  void Set(const vsync::NoteID& id, NoteRecord record);
  // Replaces the record's stamp when the record exists and holds exactly `old_stamp`; whether it
  // did. Leaves the generation alone.
  bool Restamp(const vsync::NoteID& id, const vsync::StoreStamp& old_stamp,
               const vsync::StoreStamp& new_stamp);
  void Forget(const vsync::NoteID& id);
  void Replace(RecordMap records);
  RecordMap All() const;
  // Calls `visit` for every record, in no fixed order, with the lock held shared: `visit` must
  // not call back into the note states.
  void Visit(
      const std::function<void(const vsync::NoteID& id, const NoteRecord& record)>& visit) const;
  size_t Len() const;
  // Note id -> path of every record that is not deleted and has a path.
  absl::flat_hash_map<vsync::NoteID, std::string> Paths() const;
  // Sets every record that is not deleted and has a path into `index`; how many. Where two
  // records claim one path, either may hold it.
  size_t SeedIndex(Index& index) const;
  // Raised by Set, Forget and Replace.
  uint64_t Gen() const { return gen_.load(); }

  // The note-state file's JSON text.
  std::string Marshal() const;

 private:
  mutable base::SharedMutex mu_;
  RecordMap records_ ABSL_GUARDED_BY(mu_);
  std::atomic<uint64_t> gen_{0};
};

// The records of a note-state file's text. Errors: the version error for any "version" but 4,
// and the decoder's error when the text is not an object with a "notes" object. Keys that are not
// note ids and record objects that do not decode are skipped.
base::Result<RecordMap> ParseStateFile(std::string_view json);
// "the seeded index is version %d; this build reads version %d".
base::Error StateVersionError(int64_t version);

// `root`/.tavry/state/index.json through `seal` (may be null): the records, or the read, unseal
// or parse error.
base::Result<RecordMap> LoadStateFile(const std::string& root, localsettings::Sealer* seal);
// Writes the note states there, mode 0600, making the folder (0755).
base::Result<void> SaveStateFile(const std::string& root, localsettings::Sealer* seal,
                                 const NoteStates& states);

// A note id from 32 hexadecimal digits of either case; nothing for anything else.
std::optional<vsync::NoteID> ParseNoteID(std::string_view text);
// A 32-byte hash from 64 hexadecimal digits of either case; nothing for anything else.
std::optional<vsync::Hash32> ParseHash(std::string_view text);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_NOTESTATE_NOTE_STATES_H_
