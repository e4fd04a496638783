// One notice of the inbox and the rules by which the inbox files, orders and clears notices: a
// notice of a key already present merges into it (counts summed, the newest names first), the
// list runs newest first and keeps the newest 200, and a notice counts as cleared by a person's
// state once its time is covered by the clear of its key or by the all-cleared time.
//
//   std::vector<Notice> items = ParseNotices(text);
//   FileNotices(items, {{.kind = "mention", .key = "mention:" + hex, .note = hex, .at = now}});
//   std::string saved = NoticesJson(items);
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTICE_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTICE_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vsync/person/personal_state.h"

namespace tavry::reconcile {

inline constexpr size_t kInboxLimit = 200;

struct Notice {
  // "mention", "reply", "comment", "suggestion", "watched", "share" or "joined"; the front end
  // files "alert" too.
  std::string kind{};
  // One notice per key: the kind, ":" and the note's hex id; "share:" and a scope's hex id;
  // "joined:" and a member's id.
  std::string key{};
  std::string note{};              // 32 lower-case hex digits; empty for "share" and "joined"
  std::string title{};             // the note's title, or the scope's name
  std::vector<std::string> by{};   // who caused it; after a merge the newest notice's names first
  int64_t at = 0;                  // Unix ms
  int64_t count = 1;               // notices of this key filed while it stayed in the inbox
  std::string thread{};            // the comment thread concerned
  std::vector<std::string> via{};  // agent clients the changes came through
  int64_t changed = 0;             // the note's latest activity, Unix ms; 0 for none
  friend bool operator==(const Notice&, const Notice&) = default;
};

// {"kind", "key", "note", "title", "by", "at", "count", "thread", "via", "changed"}, "note",
// "title", "by", "thread", "via" left out when empty and "changed" when 0.
nlohmann::json NoticeToJson(const Notice& n);
// The fields of such an object; a field of the wrong type reads as empty, a count below 1 as 1.
Notice NoticeFromJson(const nlohmann::json& j);
// The file's form: a JSON array of notices; the writer's error for text that is not UTF-8.
base::Result<std::string> NoticesJson(const std::vector<Notice>& items);
// The first kInboxLimit objects of a JSON array of notices; nothing when the text is not one.
std::vector<Notice> ParseNotices(std::string_view text);

// Files `fresh` into `items` (newest first): each takes the place of the notice of its key,
// adding that one's count and the names it lacks after its own, then the list is ordered by
// `at`, newest first, keeping the filing order among equal times, and cut to kInboxLimit.
void FileNotices(std::vector<Notice>& items, std::vector<Notice> fresh);

// Picks the notices of one note out of an inbox (InboxState::Remove(std::ref(sweep))), noting
// whether one was a "mention" and the thread of the newest that names one (a later one in the
// list wins a tie).
struct NoteSweep {
  explicit NoteSweep(std::string note_hex) : note(std::move(note_hex)) {}
  bool operator()(const Notice& n);

  std::string note;
  bool mention = false;
  std::string thread;  // "" for none
  int64_t thread_at = INT64_MIN;
};

// The key its clear is recorded under: "note:" and the note's id, else the notice's own key.
std::string ClearKey(const Notice& n);
// The time a clear is judged against: `changed` for a notice about a note that has one, else
// `at`.
int64_t NoticeTime(const Notice& n);
// Whether the state clears the notice: its time is at most the all-cleared time (when set) or
// the `through` of the clear under its key.
bool ClearedBy(const Notice& n, const vsync::PersonalState& state);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTICE_H_
