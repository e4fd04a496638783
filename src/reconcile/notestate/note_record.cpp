/*
 * Turns a document and its readable text into the plain record the vault keeps. RecordFor picks
 * the text out of the document, RecordWith derives a board's search text when it is given an SVG,
 * and RecordOfBoard takes both texts ready made; all three end in Build, which fills in the
 * fields. PropertyLinks and ThreadRecords supply the front-matter links and the thread summaries
 * on the way. Nothing here keeps state between calls, and content that cannot be read yields a
 * thinner record, not an error.
 */
#include "reconcile/notestate/note_record.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/unicode_class.h"
#include "canvas/board_text.h"
#include "frontmatter/block.h"
#include "notedoc/board.h"
#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/notestate/thread_records.h"
#include "tasks/tasks.h"
#include "vsync/docstore/chunk_graph.h"
#include "wikilink/link.h"
#include "wikilink/mention.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {
namespace {

void AppendOnce(std::vector<std::string>& to, const std::string& s) {
  if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

// The property links one scalar value gives.
void ValueLinks(const std::string& key, const frontmatter::Value& v, bool tags,
                std::vector<PropertyLink>& out) {
  // Items keep the key of the list around them, so nested lists come out flat under one key.
  if (v.kind == frontmatter::Kind::kList) {
    for (const frontmatter::Value& item : v.items) ValueLinks(key, item, tags, out);
    return;
  }
  if (v.kind != frontmatter::Kind::kText && v.kind != frontmatter::Kind::kLink) return;
  // Only plain text is split into tags; a link value under "tags" goes on to the link path below
  // and is recorded with `tag` false.
  if (tags && v.kind == frontmatter::Kind::kText) {
    for (const TagField& f : TagFields(v.text)) out.push_back({key, {"", f.tag}, true});
    return;
  }
  // A link value is wrapped in brackets again so that one parser splits both kinds into segments.
  const std::string text = v.kind == frontmatter::Kind::kLink ? "[[" + *v.Link() + "]]" : v.text;
  for (const wikilink::Link& link : wikilink::Parse(text)) {
    if (link.tag || link.segments.empty()) continue;
    out.push_back({key, link.segments, false});
  }
}

// Bounds a record keeps whatever a peer wrote into the document: the newest threads, and the
// first participants and mentions of each.
constexpr size_t kMaxThreads = 1000;
constexpr size_t kMaxThreadPeople = 64;

void AppendBounded(std::vector<std::string>& to, const std::string& s) {
  if (!s.empty() && to.size() < kMaxThreadPeople) AppendOnce(to, s);
}

ThreadRecord RecordOfThread(const notedoc::Thread& t, bool detached) {
  ThreadRecord r;
  r.id = t.id;
  r.open = t.resolved_at == 0;
  r.note = !t.anchor && t.element.empty();
  r.detached = detached;
  AppendBounded(r.participants, t.by);
  for (const notedoc::Comment& c : t.comments) {
    // The author is entered before the test for a deleted comment, so someone whose comment is
    // gone stays a participant, while its mentions, time and count are left out.
    AppendBounded(r.participants, c.by);
    if (c.gone) continue;
    ++r.count;
    for (const std::string& id : wikilink::MentionedIDs(c.text)) AppendBounded(r.mentions, id);
    // With `>=` the later in the list wins among comments of the same time, and a comment stamped
    // 0 can still set `last_by`.
    if (c.at >= r.last_at) {
      r.last_at = c.at;
      r.last_by = c.by;
    }
  }
  if (t.suggestion) {
    r.suggestion = true;
    r.state = t.suggestion->state;
    r.batch = t.suggestion->batch;
    r.via = t.suggestion->via;
    // No live comment has named an author, so the suggestion's own opening stands in; a plain
    // thread in that state keeps time 0 and an empty name.
    if (r.last_by.empty()) {
      r.last_at = t.at;
      r.last_by = t.by;
    }
  }
  return r;
}

}  // namespace

std::vector<ThreadRecord> ThreadRecords(const crdt::Doc& doc) {
  std::vector<notedoc::Thread> threads = notedoc::Threads(doc);
  if (threads.size() > kMaxThreads) {
    // Threads come by opening time: the newest are the last.
    threads.erase(threads.begin(), threads.end() - kMaxThreads);
  }
  // Reading the spans may fail on an odd body; the records then count every thread as attached.
  base::Result<std::vector<notedoc::Span>> spans = notedoc::ThreadSpans(doc, threads);
  std::vector<ThreadRecord> out;
  out.reserve(threads.size());
  for (size_t i = 0; i < threads.size(); ++i) {
    // The spans were asked for after the trimming, so index i means the same thread in both lists.
    const bool detached = spans.ok() && i < spans->size() && (*spans)[i].detached;
    out.push_back(RecordOfThread(threads[i], detached));
  }
  return out;
}

bool IsTagKey(std::string_view key) {
  const std::string lower = base::ToLower(key);
  return lower == "tags" || lower == "tag";
}

std::vector<TagField> TagFields(std::string_view text) {
  // A tag is written with or without its "#"; several may share one value.
  std::vector<TagField> out;
  auto apart = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && apart(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !apart(text[j])) ++j;
    if (j > i) {
      // `at` and `size` describe the field as written: the "b" of "#a, b" is recorded at 4 with
      // size 1, although its tag becomes "#b".
      std::string tag(text.substr(i, j - i));
      if (tag[0] != '#') tag.insert(tag.begin(), '#');
      if (wikilink::IsTagName(tag)) out.push_back({i, j - i, std::move(tag)});
    }
    i = j;
  }
  return out;
}

std::vector<PropertyLink> PropertyLinks(std::string_view head) {
  std::vector<PropertyLink> out;
  if (head.empty()) return out;
  std::string text(head);
  if (text.back() != '\n') text += '\n';
  frontmatter::SplitResult split = frontmatter::Split(text);
  if (!split.block.present()) return out;
  split.block.VisitKeyed([&out](const frontmatter::Entry& e) {
    if (e.key != "id") ValueLinks(e.key, e.value, IsTagKey(e.key), out);
    return true;
  });
  return out;
}

namespace {

NoteRecord Build(const crdt::Doc& doc, const std::string& path, std::string_view body,
                 const BoardTexts* board, const vsync::StoreStamp& stamp,
                 std::optional<int64_t> updated_at) {
  NoteRecord r;
  r.path = path;
  r.heads = vsync::ToHashes(doc.Heads());
  // Sorting makes records of the same heads compare equal whatever order the document gave them
  // in.
  std::sort(r.heads.begin(), r.heads.end());
  r.stamp = stamp;
  r.title = notedoc::ScalarStr(doc, "title");
  r.head = notedoc::FileHead(doc);
  r.recorded_path = notedoc::ScalarStr(doc, "path");
  if (auto folder = notedoc::Folder(doc)) {
    r.has_folder = true;
    r.folder = *folder;
  }
  if (const int64_t at = notedoc::DeletedAt(doc); at > 0) {
    r.deleted = true;
    r.deleted_at = at;
  }
  // HasCanvas decides when no board was passed, as happens when RecordFor cannot read a
  // whiteboard's text: the record can still be marked as a canvas.
  r.canvas = board != nullptr || notedoc::HasCanvas(doc);
  const std::string_view hashed = board != nullptr ? board->svg : body;
  r.body_hash = base::Sha256Of(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(hashed.data()), hashed.size()));
  r.body_len = static_cast<int64_t>(hashed.size());

  // A board is hashed and measured by its SVG but searched for links and mentions in its index
  // text; a note uses its body for both.
  const std::string_view link_text = board != nullptr ? board->index : body;
  for (wikilink::Link& link : wikilink::Parse(link_text)) {
    r.links.push_back(std::move(link.segments));
  }
  for (PropertyLink& link : PropertyLinks(r.head)) r.links.push_back(std::move(link.segments));

  r.mentions = wikilink::MentionedIDs(link_text);
  r.threads = ThreadRecords(doc);
  for (const ThreadRecord& t : r.threads) {
    for (const std::string& id : t.mentions) AppendOnce(r.mentions, id);
  }
  if (board == nullptr) r.tasks = tasks::Parse(body);
  if (updated_at) {
    r.updated_at = *updated_at;
    return r;
  }
  for (const crdt::ChangeMeta& change : doc.ChangeMetadata()) {
    r.updated_at = std::max(r.updated_at, change.time);
  }
  return r;
}

}  // namespace

NoteRecord RecordWith(const crdt::Doc& doc, const std::string& path, std::string_view body,
                      const std::optional<std::string>& svg, const vsync::StoreStamp& stamp,
                      std::optional<int64_t> updated_at) {
  if (!svg) return Build(doc, path, body, nullptr, stamp, updated_at);
  const std::string index = canvas::IndexText(*svg);
  // The board only views `*svg` and `index`, so both must outlive the call to Build.
  const BoardTexts board{*svg, index};
  return Build(doc, path, body, &board, stamp, updated_at);
}

NoteRecord RecordOfBoard(const crdt::Doc& doc, const std::string& path, const BoardTexts& board,
                         const vsync::StoreStamp& stamp, std::optional<int64_t> updated_at) {
  return Build(doc, path, "", &board, stamp, updated_at);
}

NoteRecord RecordFor(const crdt::Doc& doc, const std::string& path,
                     const vsync::StoreStamp& stamp) {
  if (notedoc::IsWhiteboard(doc)) {
    if (auto svg = notedoc::FileText(doc); svg.ok()) {
      return RecordWith(doc, path, "", std::optional<std::string>(*std::move(svg)), stamp);
    }
    return RecordWith(doc, path, "", std::nullopt, stamp);
  }
  auto body = notedoc::Body(doc);
  return RecordWith(doc, path, body.ok() ? std::string_view(*body) : std::string_view(),
                    std::nullopt, stamp);
}

vsync::Hash32 FileBodyHash(std::string_view file_text) {
  const std::string_view body = frontmatter::Split(file_text).body;
  return base::Sha256Of(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

std::optional<vsync::Hash32> BodyHashOf(const crdt::Doc& doc) {
  auto text = notedoc::FileText(doc);
  if (!text.ok()) return std::nullopt;
  return FileBodyHash(*text);
}

}  // namespace tavry::reconcile
