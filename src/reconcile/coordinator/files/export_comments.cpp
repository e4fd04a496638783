// One note's comment threads as the JSON file beside it in an export, people named as the
// scopes that carry the note know them.
#include <map>

#include "base/json_writer.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/vault_export.h"
#include "zipfile/zip_writer.h"

namespace tavry::reconcile {

namespace {

// Display names looked up once per person for one note.
class NameMemo {
 public:
  // Both arguments are kept by reference and must outlive the memo.
  NameMemo(RightsSource& rights, const vsync::NoteID& note) : rights_(rights), note_(note) {}
  const std::string& Of(const std::string& person) {
    if (person.empty()) return empty_;
    // The empty name goes in before the lookup, so a person nobody can name is also looked up only
    // once. References into a std::map stay valid as later names are added.
    auto [it, fresh] = names_.try_emplace(person);
    if (fresh) {
      std::vector<std::string> known = rights_.NamesFor(person, note_);
      if (!known.empty()) it->second = std::move(known.front());
    }
    return it->second;
  }

 private:
  RightsSource& rights_;
  const vsync::NoteID& note_;
  std::map<std::string, std::string> names_;
  const std::string empty_;
};

void WriteComment(base::JsonWriter& w, const notedoc::Comment& c, NameMemo& names) {
  w.BeginObject();
  w.Field("id", c.id).Field("author", c.by);
  w.FieldUnlessEmpty("authorName", names.Of(c.by));
  w.Field("at", IsoMillis(c.at));
  // IsoMillis gives "" for 0, so a comment never edited has no "edited" key.
  w.FieldUnlessEmpty("edited", IsoMillis(c.edited));
  // A deleted comment keeps its id, author and time in the export, but its text is held back.
  if (!c.gone) w.FieldUnlessEmpty("text", c.text);
  w.FieldUnlessEmpty("deleted", c.gone);
  w.EndObject();
}

void WriteThread(base::JsonWriter& w, const notedoc::Thread& t, const notedoc::Span& span,
                 NameMemo& names) {
  w.BeginObject();
  w.Field("id", t.id);
  w.Key("anchor");
  // The "anchor" key is written either way: null tells a reader that the thread has no text
  // anchor.
  if (t.anchor) {
    w.BeginObject();
    w.Field("from", span.from).Field("to", span.to);
    w.FieldUnlessEmpty("detached", span.detached);
    w.Field("quote", t.anchor->quote);
    w.FieldUnlessEmpty("before", t.anchor->before);
    w.FieldUnlessEmpty("after", t.anchor->after);
    w.EndObject();
  } else {
    w.Null();
  }
  w.FieldUnlessEmpty("element", t.element);
  const bool resolved = t.resolved_at > 0;
  w.Field("resolved", resolved);
  if (resolved) {
    w.Field("resolvedAt", IsoMillis(t.resolved_at));
    w.FieldUnlessEmpty("resolvedBy", names.Of(t.resolved_by));
  }
  w.Key("comments");
  // A thread without comments gets null here, not an empty array.
  if (t.comments.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const notedoc::Comment& c : t.comments) WriteComment(w, c, names);
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

base::Result<void> VaultExport::ExportComments(zipfile::Writer& zip, const std::string& rel,
                                               const vsync::NoteID& note, ExportResult& result) {
  std::optional<NoteRecord> rec = cx_.states.Get(note);
  // The note's state record answers first, so a note without threads costs no document load.
  if (!rec || rec->threads.empty()) return {};
  const std::string name = rel + ".comments.json";
  base::Result<crdt::Doc> doc = cx_.docs->Load(note);
  if (!doc.ok()) {
    // A note that cannot be read is listed as failed and the export goes on; only errors from the
    // JSON writer or the archive are returned.
    result.failed.push_back(name);
    return {};
  }
  const std::vector<notedoc::Thread> threads = notedoc::Threads(*doc);
  if (threads.empty()) return {};
  base::Result<std::vector<notedoc::Span>> spans = notedoc::ThreadSpans(*doc, threads);
  // Spans are paired with threads by index below, so a differing count would attach positions to
  // the wrong threads or read past the end.
  if (!spans.ok() || spans->size() != threads.size()) {
    result.failed.push_back(name);
    return {};
  }
  NameMemo names(*cx_.seams.rights, note);
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("version", 1).Field("note", rel);
  w.Key("threads").BeginArray();
  for (size_t i = 0; i < threads.size(); ++i) WriteThread(w, threads[i], (*spans)[i], names);
  w.EndArray();
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string json, w.Finish());
  TAVRY_RETURN_IF_ERROR(zip.Add(name, json));
  // Counted only once the entry is in the archive.
  result.threads += static_cast<int>(threads.size());
  return {};
}

}  // namespace tavry::reconcile
