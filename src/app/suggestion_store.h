// Where suggestions and this device's suggestion drafts are kept, until note documents carry
// them: the records the operations layer files, decides and lists, and a store in memory that
// keeps them for the life of the vault's runtime (SealedSuggestions keeps them on disk).
//
//   MemorySuggestions store("Ana");
//   store.Put(record);                        // filed, or replaced by thread id
//   store.Get(note, record.thread);           // the record as kept
//
// Thread safety: MemorySuggestions may be called from any thread.
#ifndef TAVRY_APP_SUGGESTION_STORE_H_
#define TAVRY_APP_SUGGESTION_STORE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "notedoc/suggestions.h"
#include "vsync/ids/note_ids.h"

namespace tavry::app {

// The state of one suggestion as a note's threads show it.
struct SuggestionView {
  std::string author;
  std::string base;  // the version it was measured against
  std::string summary, batch, via;
  std::vector<notedoc::Hunk> hunks;
  std::string state;  // "" while open, "accepted", "declined", "withdrawn"
  std::string state_by;
  int64_t state_at = 0;                          // Unix ms
  std::optional<std::vector<int64_t>> accepted;  // the hunks taken; all when none are named
  bool edited = false;                           // accepted as the reviewer changed it
  std::string accept_version;                    // the note's version once accepted
};

// One suggestion as kept.
struct SuggestionRecord {
  vsync::NoteID note{};
  std::string thread;     // 16 hex digits
  std::string base_body;  // the body at `view.base`
  int64_t filed_at = 0;   // Unix ms
  SuggestionView view;
};

// A draft of a suggestion kept on this device for one note.
struct SuggestDraft {
  std::string base;
  std::string body;
  std::string thread;
  bool accept = false;
  int64_t at = 0;
  friend bool operator==(const SuggestDraft&, const SuggestDraft&) = default;
};

// An open suggestion in a list across the vault.
struct CommentRef {
  std::string note;  // 32 hex digits
  std::string rel;
  std::string title;
  std::string thread;
  int64_t count = 0;
  int64_t last_at = 0;
  std::string batch;
  std::string via;
};

class SuggestionStore {
 public:
  virtual ~SuggestionStore() = default;
  // This person's name as the author of suggestions and decisions.
  virtual std::string Me() const = 0;
  // Files the record, or replaces the one with its note and thread. A store that keeps its
  // records on disk answers the write's error; the record is kept in memory either way.
  virtual base::Result<void> Put(const SuggestionRecord& record) = 0;
  virtual std::optional<SuggestionRecord> Get(const vsync::NoteID& note,
                                              const std::string& thread) const = 0;
  // Every record, in the order filed.
  virtual std::vector<SuggestionRecord> All() const = 0;
  virtual std::optional<SuggestDraft> Draft(const vsync::NoteID& note) const = 0;
  // Replaces the note's draft; as Put for errors.
  virtual base::Result<void> SetDraft(const vsync::NoteID& note, const SuggestDraft& draft) = 0;
  virtual base::Result<void> DropDraft(const vsync::NoteID& note) = 0;
};

class MemorySuggestions final : public SuggestionStore {
 public:
  explicit MemorySuggestions(std::string me) : me_(std::move(me)) {}
  std::string Me() const override { return me_; }
  base::Result<void> Put(const SuggestionRecord& record) override;
  std::optional<SuggestionRecord> Get(const vsync::NoteID& note,
                                      const std::string& thread) const override;
  std::vector<SuggestionRecord> All() const override;
  std::optional<SuggestDraft> Draft(const vsync::NoteID& note) const override;
  base::Result<void> SetDraft(const vsync::NoteID& note, const SuggestDraft& draft) override;
  base::Result<void> DropDraft(const vsync::NoteID& note) override;
  // Every draft, by note.
  std::map<vsync::NoteID, SuggestDraft> Drafts() const;

 private:
  const std::string me_;
  mutable base::Mutex mu_;
  std::vector<SuggestionRecord> records_ ABSL_GUARDED_BY(mu_);  // in the order filed
  std::map<vsync::NoteID, SuggestDraft> drafts_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::app

#endif  // TAVRY_APP_SUGGESTION_STORE_H_
