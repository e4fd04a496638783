/*
 * Holds a fixed table from operation names to what a caller needs for them, and answers lookups by
 * name. The rows are compile-time constants, copied into a hash map on the first call of NeedOf or
 * OperationCount and only read after that. Lowest stands apart from the table: it reduces several
 * roles to the weakest, using RoleRank for the order.
 */
#include "app/ops.h"

#include <absl/container/flat_hash_map.h>

#include <utility>

namespace tavry::app {
namespace {

// The three flags are neighbouring bools that the compiler cannot tell apart if swapped, so the
// helpers below fix the common combinations by name.
constexpr Need Row(std::string_view role, bool ui_only, bool trash, bool keystroke) {
  Need need;
  need.role = role;
  need.ui_only = ui_only;
  need.trash = trash;
  need.keystroke = keystroke;
  return need;
}
constexpr Need Role(std::string_view role) { return Row(role, false, false, false); }
constexpr Need UIOnly(std::string_view role) { return Row(role, true, false, false); }
constexpr Need WithTrash(std::string_view role) { return Row(role, false, true, false); }

// The key must match the operation's name exactly, as in the "Move" that App::Move passes to
// Check. Keep names unique: the map keeps one entry per key, so a second row for the same name
// would have no effect.
constexpr std::pair<std::string_view, Need> kRows[] = {
    {"PushEdit", Row(kWriter, true, false, true)},
    {"OpenDoc", UIOnly(kReader)},
    {"AddThread", Role(kCommenter)},
    {"AddNoteThread", Role(kCommenter)},
    {"AddElementThread", Role(kCommenter)},
    {"ReplyThread", Role(kCommenter)},
    {"EditComment", Role(kCommenter)},
    {"DeleteComment", Role(kCommenter)},
    {"SetThreadResolved", Role(kCommenter)},
    {"SetReaction", Role(kCommenter)},
    {"ReattachThread", Role(kCommenter)},
    {"CreateNoteIn", Role(kWriter)},
    {"CreateWhiteboardIn", Role(kWriter)},
    {"CreateFromTemplate", Role(kWriter)},
    {"RenameNote", Role(kWriter)},
    {"Move", Role(kWriter)},
    {"MoveToTrash", WithTrash(kWriter)},
    {"ReadNoteAt", Role(kReader)},
    {"CommentOn", Role(kCommenter)},
    {"CreateNote", Role(kWriter)},
    {"EditNote", Role(kWriter)},
    {"AppendToNote", Role(kWriter)},
    {"RetitleNote", Role(kWriter)},
    {"MoveNote", Role(kWriter)},
    {"TrashNote", WithTrash(kWriter)},
    {"AddRelatedLink", UIOnly(kWriter)},
    {"ProposeEdit", Role(kCommenter)},
    {"WithdrawSuggestion", Role(kCommenter)},
    {"ReviseSuggestion", Role(kCommenter)},
    {"SuggestionAsDraft", Role(kCommenter)},
    {"PreviewDraft", UIOnly(kCommenter)},
    {"SuggestDraft", UIOnly(kCommenter)},
    {"SaveSuggestDraft", UIOnly(kCommenter)},
    {"DropSuggestDraft", UIOnly(kReader)},
    {"AcceptSuggestion", UIOnly(kWriter)},
    {"DeclineSuggestion", UIOnly(kWriter)},
    {"AcceptSuggestionEdited", UIOnly(kWriter)},
    {"SuggestEdit", Role(kCommenter)},
    {"SuggestAppend", Role(kCommenter)},
    {"SuggestionStatus", Role(kCommenter)},
    {"SuggestionsForMe", Role(kReader)},
    {"DraftedBy", Role(kReader)},
    {"NoteRole", Role(kReader)},
    {"List", Role(kReader)},
    {"ReadNote", Role(kReader)},
    {"Search", Role(kReader)},
    {"Backlinks", Role(kReader)},
    {"LinksFrom", Role(kReader)},
    {"RecentChanges", Role(kReader)},
    {"RunView", UIOnly(kReader)},
    {"Tasks", UIOnly(kReader)},
    {"NoteHistory", Role(kReader)},
    {"NoteThreads", Role(kReader)},
    {"ResolveNote", Role(kReader)},
    {"NoteInfo", Role(kReader)},
    {"NoteGraph", Role(kReader)},
    {"ChangesSince", Role(kReader)},
    {"NoteProperties", Role(kReader)},
    {"SetProperty", Role(kWriter)},
    {"RemoveProperty", Role(kWriter)},
    {"Ask", Role(kReader)},
    {"Batch", UIOnly(kReader)},
    {"DecideBatch", UIOnly(kReader)},
    {"BestRole", Role(kReader)},
};

const absl::flat_hash_map<std::string_view, Need>& Table() {
  // Built once, even when threads race to the first call, and deliberately never freed, so
  // pointers handed out by NeedOf stay valid while the program shuts down.
  static const auto* table =
      new absl::flat_hash_map<std::string_view, Need>(std::begin(kRows), std::end(kRows));
  return *table;
}

}  // namespace

// An empty list gives an empty role, the same answer as a list holding one.
std::string_view Lowest(std::initializer_list<std::string_view> roles) {
  std::string_view low;
  bool first = true;
  for (std::string_view role : roles) {
    // An empty role ends the search at once, whatever the others are, so it never reaches
    // RoleRank.
    if (role.empty()) return {};
    if (first) {
      low = role;
      first = false;
    } else if (RoleRank(role) < RoleRank(low)) {
      low = role;
    }
  }
  return low;
}

// Null means the name has no row, which callers must tell apart from a row with few needs. The
// pointer refers into the shared table and is not the caller's to free.
const Need* NeedOf(std::string_view op) {
  const auto& table = Table();
  auto it = table.find(op);
  return it == table.end() ? nullptr : &it->second;
}

// Counts distinct names in the map, not rows in the array.
size_t OperationCount() { return Table().size(); }

}  // namespace tavry::app
