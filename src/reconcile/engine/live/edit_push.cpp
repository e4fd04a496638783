// Edit pushes: an editor's whole text absorbed at the version it was edited from and merged into
// the live document, or, when that version is gone, judged by the text the editor was shown.
#include <algorithm>

#include "base/utf8.h"
#include "canvas/board_text.h"
#include "canvas/svg_lines.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

// How many of the newest versions a push without a usable base searches for the text its
// editor was shown.
constexpr int kVersionsSearched = 8;

// Whether the note read at `base` is a text note that `text` keeps one, so that the edit can be
// made on the live document as it stood there: the same test the absorb of a copy at `base`
// makes before it takes the canvas road.
bool TextNoteAt(const crdt::Doc& doc, const std::vector<crdt::ChangeHash>& base,
                std::string_view text) {
  auto then = doc.View(base);
  if (!then.ok()) return false;
  return !notedoc::HasCanvas(*then) &&
         !(canvas::IsWhiteboard(text) && notedoc::IsWhiteboard(*then));
}

// What goes between a note's text and a block appended to it: nothing after an empty text or a
// blank line, else enough line feeds to make one.
std::string_view AppendSeparator(std::string_view body) {
  if (body.empty() || body.ends_with("\n\n")) return "";
  if (body.ends_with('\n')) return "\n";
  return "\n\n";
}

}  // namespace

std::string LiveNotes::KnownText(const LiveEntry& live, std::string_view text) const {
  if (live.board || (live.doc && notedoc::HasCanvas(*live.doc))) return "";
  // The document holds an invalid byte as U+FFFD: such a text is not what it reads back.
  if (!base::ValidUTF8(text)) return "";
  return notedoc::NormalizeText(text);
}

base::Result<Pushed> LiveNotes::PushEdit(const std::string& handle, std::string_view base,
                                         std::string_view text, int64_t anchor, int64_t head) {
  if (st_.read_only) return ErrReadOnly;
  Pushed out;
  vsync::NoteID typed{};
  auto pushed = engine_.Placing(true, [&]() -> base::Result<void> {
    base::MutexLock guard(mu());
    TAVRY_ASSIGN_OR_RETURN(out, PushEditOnceLocked(handle, base, text));
    auto it = st_.handles.find(handle);
    if (it == st_.handles.end()) return base::Ok();
    typed = it->second.note;
    if (anchor >= 0 && head >= 0) {
      if (auto live = LiveOfLocked(it->second.note)) {
        FollowCaretLocked(**live, it->second, notedoc::NormalizeText(text), anchor, head, out);
      }
    }
    return base::Ok();
  });
  if (!pushed.ok()) return pushed.error();
  // Outside the lock: the hook's owner takes its own.
  if (engine_.on_typed && !vsync::IsZero(typed)) engine_.on_typed(typed, out.version);
  return out;
}

base::Result<Pushed> LiveNotes::PushEditOnceLocked(const std::string& id, std::string_view base,
                                                   std::string_view raw) {
  auto it = st_.handles.find(id);
  if (it == st_.handles.end()) return ErrUnknownHandle;
  EditHandle& handle = it->second;
  const std::string text = notedoc::NormalizeText(raw);
  handle.last_used = std::chrono::steady_clock::now();

  if (!handle.rel.empty()) {
    if (auto note = st_.deps.index->IDForPath(handle.rel)) {
      TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(*note));
      handle.note = *note;
      handle.rel.clear();
      live->handles.insert(handle.id);
    } else if (text == handle.rendered) {
      return Pushed{handle.rendered, "", false};
    } else if (st_.hold_creates) {
      return ErrStillOpening;
    } else {
      TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note,
                             engine_.CreateNoteFromTextLocked(handle.rel, handle.head, text));
      TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(note));
      handle.note = note;
      handle.rel.clear();
      live->handles.insert(handle.id);
      handle.last_base = std::string(base);
      handle.own_heads = live->heads;
      handle.rendered = text;
      return Pushed{live->body, EncodeVersion(live->heads), false};
    }
  }

  auto found = LiveOfLocked(handle.note);
  if (!found) return ErrUnknownHandle;
  LiveEntry& live = **found;
  const std::string before = live.body;

  vsync::Heads declared = DecodeVersion(base);
  if (base == handle.last_base && !handle.own_heads.empty()) declared = handle.own_heads;
  base::Result<Pushed> result = ErrBaseLost;
  if (!declared.empty()) {
    auto heads = AbsorbAgainstBaseLocked(live, declared, text);
    if (heads.ok()) {
      handle.last_base = std::string(base);
      handle.own_heads = *std::move(heads);
      handle.rendered = live.body;
      result = Pushed{live.body, EncodeVersion(live.heads), live.body != text};
    } else if (!Is(heads.error(), ErrBaseLost)) {
      return heads.error();
    }
  }
  if (!result.ok()) result = PushWithoutBaseLocked(live, handle, text);
  if (result.ok() && live.body != before)
    engine_.NoteHeadingEditsLocked(live.id, before, live.body);
  return result;
}

base::Result<Pushed> LiveNotes::PushWithoutBaseLocked(LiveEntry& live, EditHandle& handle,
                                                      const std::string& text) {
  TAVRY_RETURN_IF_ERROR(DocOfLocked(live));
  const std::string rendered = notedoc::NormalizeText(handle.rendered);
  auto answer = [&](bool changed) { return Pushed{live.body, EncodeVersion(live.heads), changed}; };
  auto on_branch = [&](const vsync::Heads& base)
                       ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu()) -> base::Result<Pushed> {
    TAVRY_ASSIGN_OR_RETURN(vsync::Heads heads, AbsorbAgainstBaseLocked(live, base, text));
    handle.last_base.clear();
    handle.own_heads = std::move(heads);
    handle.tail.clear();
    return answer(live.body != text);
  };
  if (rendered == live.body) return on_branch(live.heads);
  // The editor changed nothing; the note moved on without it.
  if (text == rendered) return answer(true);
  if (auto version = VersionWithBodyLocked(live.id, rendered)) {
    TAVRY_ASSIGN_OR_RETURN(Pushed pushed, on_branch({*version}));
    pushed.changed = true;
    return pushed;
  }
  // Nothing tells what the editor's text was made from: it goes after the note's text rather
  // than over it, replacing this handle's last such block while that is still the note's end.
  std::string_view kept = live.body;
  if (!handle.tail.empty() && kept.ends_with(handle.tail)) {
    kept.remove_suffix(handle.tail.size());
  }
  std::string tail = std::string(AppendSeparator(kept)) + text;
  TAVRY_RETURN_IF_ERROR(AbsorbAgainstBaseLocked(live, live.heads, std::string(kept) + tail));
  handle.last_base.clear();
  handle.own_heads.clear();
  handle.tail = std::move(tail);
  return answer(true);
}

std::optional<vsync::Hash32> LiveNotes::VersionWithBodyLocked(const vsync::NoteID& note,
                                                              const std::string& body) {
  auto versions = st_.deps.docs->versions().ReconstructibleVersions(note);
  if (!versions.ok()) return std::nullopt;
  int tried = 0;
  for (auto v = versions->rbegin(); v != versions->rend() && tried < kVersionsSearched;
       ++v, ++tried) {
    auto doc = st_.deps.docs->versions().LoadAtHeads({v->hash}, note);
    if (!doc.ok()) continue;
    auto content = ContentOfDoc(*doc);
    if (content.ok() && !content->board && content->body == body) return v->hash;
  }
  return std::nullopt;
}

base::Result<vsync::Heads> LiveNotes::AbsorbAgainstBaseLocked(LiveEntry& live,
                                                              const vsync::Heads& base,
                                                              std::string_view text) {
  // Loaded through the engine's road, so that changes stored since by another road are in.
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(live.id));
  if (base.empty() || SameHeads(base, live.heads)) {
    const std::string* old = live.board ? nullptr : &live.body;
    TAVRY_ASSIGN_OR_RETURN(bool changed, engine_.AbsorbTextLocked(*doc, old, text));
    if (changed) TAVRY_RETURN_IF_ERROR(CommitLiveLocked(live, KnownText(live, text)));
    return live.heads;
  }
  // A text note takes the edit as made at the base straight into the live document, which
  // holds every version since its load; a base it lacks, or a board, is rebuilt from the store.
  std::vector<crdt::ChangeHash> at;
  at.reserve(base.size());
  for (const vsync::Hash32& h : base) at.push_back(vsync::ToChangeHash(h));
  if (!live.board && TextNoteAt(*doc, at, text)) {
    auto made = notedoc::AbsorbAt(*doc, at, text);
    if (made.ok()) {
      if (*made == at) return base;
      // Stored as the changes past the base or the stored heads: the walk back from the heads
      // ends at either, where one from the stored heads alone would go down the new change's
      // side through the whole history.
      vsync::Heads since = live.committed;
      since.insert(since.end(), base.begin(), base.end());
      TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(*doc, since, live.id));
      live.committed = DocHeads(*doc);
      TAVRY_RETURN_IF_ERROR(CommitLiveLocked(live, ""));
      return vsync::ToHashes(*made);
    }
  }
  auto branch = st_.deps.docs->versions().LoadAtHeads(base, live.id);
  if (!branch.ok()) return ErrBaseLost;
  TAVRY_ASSIGN_OR_RETURN(bool changed, engine_.AbsorbTextLocked(*branch, nullptr, text));
  if (!changed) return DocHeads(*branch);
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(*branch, base, live.id));
  const vsync::Heads heads = DocHeads(*branch);
  TAVRY_RETURN_IF_ERROR(doc->Merge(*branch));
  // Everything up to the branch's change is stored now; the merge itself adds nothing new.
  TAVRY_RETURN_IF_ERROR(CommitLiveLocked(live, ""));
  return heads;
}

base::Result<void> LiveNotes::CommitLiveLocked(LiveEntry& live, const std::string& known) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(live));
  if (!known.empty() && !live.board && !notedoc::HasCanvas(*doc)) {
    live.body = known;
  } else {
    TAVRY_ASSIGN_OR_RETURN(ContentOf content, ContentOfDoc(*doc));
    SetLiveContent(live, std::move(content));
    // Written once here for the projection, the record and the file alike.
    if (live.board) {
      live.svg = canvas::MarshalKept(live.board->elements, live.board->header, live.lines);
    }
  }
  return StoreLiveLocked(live, *doc);
}

base::Result<void> LiveNotes::CommitBoardLocked(LiveEntry& live, std::string svg,
                                                bool body_is_svg) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(live));
  live.svg = std::move(svg);
  live.body_is_svg = body_is_svg;
  return StoreLiveLocked(live, *doc);
}

base::Result<void> LiveNotes::StoreLiveLocked(LiveEntry& live, crdt::Doc& doc) {
  live.head = notedoc::FileHead(doc);
  live.file_dirty = true;
  // The store first, then the file, written with the heads it now is the text of: a crash in
  // between leaves a file behind the store, which the next opening writes out again. A file
  // written first would be recorded as this device's write of heads it is not the text of, and
  // an edit caught in it would never be taken in.
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(doc, live.committed, live.id));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(live.id));
  live.heads = DocHeads(doc);
  live.committed = live.heads;
  // Changes of the note stored on other roads go through the engine lock or catch the live
  // document up themselves.
  live.revision = st_.deps.docs->Revision(live.id);
  const std::optional<std::string> rel = st_.deps.index->PathForID(live.id);
  if (!rel) {
    ++st_.commits;
    if (engine_.on_commit) engine_.on_commit(live.id);
  } else if (!live.board && live.body.size() >= kDeferredIndexBytes) {
    DeferIndexLocked(live);
    ProjectFileLocked(live);
    engine_.NotifyChange(*rel, live.id);
  } else {
    KnownContent known{live.board ? nullptr : &live.body, true};
    if (live.board) {
      known.board = &*live.board;
      known.svg = live.svg.empty() ? nullptr : &live.svg;
    }
    live.index_behind = false;
    engine_.IndexContentLocked(*rel, doc, live.id, known);
    ProjectFileLocked(live);
    engine_.NotifyChange(*rel, live.id);
  }
  if (engine_.on_local_commit) engine_.on_local_commit(live.id);
  return base::Ok();
}

}  // namespace tavry::reconcile
