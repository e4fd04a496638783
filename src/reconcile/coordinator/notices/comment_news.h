// What is new in a note for this person since the notifier last looked at it, and which one
// notice that news makes: a new mention, a reply in a thread they took part in, a new comment or
// suggestion on a note they watch, or a change to the body of a watched note.
//
//   NoteSnap before = SnapOf(old_record);
//   CommentNews news = NewsIn(record, before, self, others);
//   std::optional<NoticeChoice> c = ChooseNotice({.record = record, .news = news, ...});
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_COMMENT_NEWS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_COMMENT_NEWS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reconcile/notestate/note_record.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// A thread as the notifier last saw it.
struct ThreadSnap {
  int64_t count = 0;
  std::vector<std::string> participants;
};

// A note as the notifier last saw it: its body hash and its threads by id.
struct NoteSnap {
  vsync::Hash32 body{};
  std::map<std::string, ThreadSnap> threads;
};

NoteSnap SnapOf(const NoteRecord& record);

// Whether one of the ids is in `self`.
bool AnyOf(const std::vector<std::string>& ids, const std::set<std::string>& self);

// The newest thread of each kind last written by one of `others` (not by this person): a thread
// this person took part in at `before` whose count grew since, and a thread `before` lacks.
struct CommentNews {
  std::optional<ThreadRecord> reply;
  std::optional<ThreadRecord> fresh;
};
CommentNews NewsIn(const NoteRecord& record, const NoteSnap& before,
                   const std::set<std::string>& self, const std::set<std::string>& others);

// What the notifier knows of one changed note.
struct NoteNews {
  const NoteRecord& record;
  const std::optional<NoteSnap>& before;  // none: the note was never seen
  const CommentNews& news;
  const std::set<std::string>& self;
  const std::vector<std::string>& others;  // the other authors of its heads
  bool was_mentioned = false;
  bool watched = false;
};

// The one notice a changed note makes: its kind, thread ("" for none) and the ids it names.
struct NoticeChoice {
  std::string kind;
  std::string thread;
  std::vector<std::string> by;
  friend bool operator==(const NoticeChoice&, const NoticeChoice&) = default;
};
// The first that holds: a mention new since the last look, a reply, a new thread on a watched
// note ("suggestion" or "comment"), a changed body of a watched note; none otherwise.
std::optional<NoticeChoice> ChooseNotice(const NoteNews& n);

// Whether the record mentions one of the ids, in its body or its live comments.
bool MentionsAny(const NoteRecord& record, const std::set<std::string>& self);

// An id as a notice shows it without a name: ids under 8 characters unchanged, longer ones as
// their first four characters, a blank and the next four ("3f2a 9c01").
std::string ShortID(const std::string& id);
// A name as a notice shows it: a person names themselves, so their short id follows the name,
// "Ana (3f2a 9c01)"; the short id alone without a name.
std::string ShownName(const std::string& name, const std::string& id);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_COMMENT_NEWS_H_
