/*
 * Writes catch-up records as JSON objects for the page and picks the word that names a change's
 * author. The outer records pass whole vectors such as `changes` and `authors` to the writer, so
 * one call on a NoteCatchup or FolderCatchup yields the nested tree. Values go out as they stand,
 * so an unseen record still carries its empty list.
 */
#include "reconcile/coordinator/catchup/catchup_records.h"

namespace tavry::reconcile {

std::string CatchupChange::Who() const {
  // Tested before the name, so this person's change reads "you" even when `author_name` holds
  // their own name.
  if (is_self) return "you";
  return author_name.empty() ? "someone" : author_name;
}

void WriteCatchupFields(base::JsonWriter& w, const NoteCatchup& c) {
  w.Field("rel", c.rel).Field("title", c.title).Field("unseen", c.unseen).Field("seen", c.seen);
  w.Field("seenAt", c.seen_at).Field("changes", c.changes);
}

void WriteJson(base::JsonWriter& w, const NoteCatchup& c) {
  w.BeginObject();
  WriteCatchupFields(w, c);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const CatchupChange& c) {
  w.BeginObject().Field("author", c.author).Field("authorName", c.author_name);
  w.Field("isSelf", c.is_self).Field("from", c.from).Field("to", c.to);
  w.Field("versions", c.versions).Field("added", c.added).Field("removed", c.removed);
  w.Field("truncated", c.truncated).EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderNote& n) {
  w.BeginObject().Field("rel", n.rel).Field("title", n.title).Field("created", n.created);
  w.Field("versions", n.versions).Field("at", n.at).EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderAuthor& a) {
  w.BeginObject().Field("author", a.author).Field("authorName", a.author_name);
  w.Field("from", a.from).Field("to", a.to).Field("notes", a.notes).EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderCatchup& c) {
  w.BeginObject().Field("rel", c.rel).Field("unseen", c.unseen).Field("seenAt", c.seen_at);
  w.Field("authors", c.authors).Field("more", c.more).EndObject();
}

}  // namespace tavry::reconcile
