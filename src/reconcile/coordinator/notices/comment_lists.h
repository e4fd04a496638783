// The vault-wide lists of comments and suggestions, read from the thread records of the notes'
// state records and never from their documents: the threads that wait for this person, the
// suggestions they may decide, the suggestions of one batch, and each note's comment state for
// the search's filter on comments.
//
//   std::vector<CommentRef> rows = CommentsForMe(vault);          // at most 100, newest first
//   auto state = NoteCommentStates(vault);                        // one per search pass
//   CommentCounts c = state("Projects/Plan.md");                  // {2 open, 1 resolved, mine}
//
// Thread safety: any thread while the vault is open; each list works on a copy of the records.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_COMMENT_LISTS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_COMMENT_LISTS_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "reconcile/coordinator/vault_part.h"
#include "reconcile/notestate/note_states.h"

namespace tavry::reconcile {

class Coordinator;
struct VaultContext;

inline constexpr size_t kForMeLimit = 100;

// One row of the lists.
struct CommentRef {
  std::string note{};  // 32 lower-case hex digits
  std::string rel{};
  std::string title{};
  std::string thread{};
  int64_t count = 0;
  int64_t last_at = 0;
  std::string last_by{};  // a display name
  bool mentioned = false;
  std::string batch{};
  std::string via{};
  friend bool operator==(const CommentRef&, const CommentRef&) = default;
};

// What the lists read besides the records.
struct ListSources {
  std::set<std::string> self;  // every id of this person
  std::string templates;       // the templates folder, "" for none
  // The display name of an id in a note.
  std::function<std::string(const std::string& id, const vsync::NoteID& note)> name;
  // This person's role on the note at the path ("" for none); asked once per note at most.
  std::function<std::string(const std::string& path)> role;
};

// Open threads with comments that mention this person (`mentioned`) or that they took part in,
// latest first, then by thread id; at most kForMeLimit. Templates are left out.
std::vector<CommentRef> CommentsIn(const RecordMap& records, const ListSources& src);
// Undecided open suggestions by somebody else (or by an agent for this person), in notes where
// this person's role lets them decide; ordered and cut as CommentsIn.
std::vector<CommentRef> SuggestionsIn(const RecordMap& records, const ListSources& src);
// The open undecided suggestions of the batch, templates included, oldest first, then by path;
// none for an empty batch.
std::vector<CommentRef> BatchIn(const RecordMap& records, const std::string& batch);

struct CommentCounts {
  int open = 0;
  int resolved = 0;
  bool mine = false;  // this person takes part in or is mentioned in an open thread
};
CommentCounts CountsOf(const NoteRecord& record, const std::set<std::string>& self);

// The lists of the open vault, with this person's ids as its notifier knows them.
class CommentLists final : public VaultPart {
 public:
  // The vault's own: the opening attaches it.
  static CommentLists& Of(const Coordinator& vault);
  // `cx` and `vault` outlive the part.
  CommentLists(VaultContext& cx, Coordinator& vault) : cx_(cx), vault_(vault) {}

  std::vector<CommentRef> CommentsForMe() const;
  std::vector<CommentRef> SuggestionsForMe() const;
  std::vector<CommentRef> SuggestionsInBatch(const std::string& batch) const;
  // A lookup for one search pass: this person's ids are read once, at the first open thread.
  // It must not outlive the vault.
  std::function<CommentCounts(const std::string& path)> NoteCommentStates() const;

 private:
  ListSources Sources() const;

  VaultContext& cx_;
  Coordinator& vault_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_COMMENT_LISTS_H_
