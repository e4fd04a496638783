// A note's comment thread as the editor shows it: where its subject stands now, its comments
// with their reactions grouped by emoji, and for a suggestion its hunks judged against the note
// as it is now.
#ifndef TAVRY_APP_THREAD_VIEW_H_
#define TAVRY_APP_THREAD_VIEW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/suggestion_store.h"

namespace tavry::app {

struct ReactionView {
  std::string emoji;
  std::vector<std::string> by;  // in the order they reacted
  bool mine = false;
};

struct CommentView {
  std::string id, by;
  int64_t at = 0;
  int64_t edited = 0;  // 0 when never edited
  std::string text;
  bool gone = false;
  bool mine = false;
  std::vector<ReactionView> reactions;
};

struct HunkView {
  std::string del, ins;
  std::string before, after;  // up to 32 code points of the base around the hunk
  bool conflict = false;      // its text is no longer where it was
  bool applied = false;       // taken when the suggestion was accepted
};

struct ThreadView {
  std::string id;    // 16 hex digits
  std::string note;  // 32 hex digits
  std::string element;
  bool detached = false;
  int64_t from = -1, to = -1;  // code points of the current body; -1 for none
  std::string quote, before, after;
  std::string by;
  int64_t at = 0;
  int64_t resolved_at = 0;
  std::string resolved_by;
  std::vector<CommentView> comments;
  std::optional<SuggestionView> suggestion;
  std::vector<HunkView> hunks;  // of the suggestion
  bool may_accept = false;
  bool base_gone = false;
};

}  // namespace tavry::app

#endif  // TAVRY_APP_THREAD_VIEW_H_
