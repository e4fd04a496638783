// The link graph as the engine keeps it, and rewriting the links that reach a note after it was
// renamed or moved or one of its headings renamed, in every note that holds them.
#include "reconcile/engine/links/link_rewrites.h"

#include <map>

#include "base/error_list.h"
#include "base/log.h"
#include "base/unicode_class.h"
#include "canvas/board_text.h"
#include "canvas/links.h"
#include "canvas/svg.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "notefile/notefile.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/notestate/note_record.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {
namespace {

// Ignores case. Only `segment` is reduced to its base name, so `name` must already be one.
bool SameName(std::string_view segment, std::string_view name) {
  return base::ToLower(notefile::BaseName(segment)) == base::ToLower(name);
}

// The fragment that follows the target's name in a link, when the link reaches the note named
// `current`: "" when the whole target names the note.
std::string FragmentAfter(const wikilink::Link& link, const std::string& current) {
  if (current.empty() || link.segments.empty()) return "";
  // The whole last segment is tried first, so a note whose own name reads like a name and a
  // fragment is not cut in two. For a note Plan, the segment "Plan#Goals" fails here and is
  // matched below by the split whose base ends in Plan.
  if (SameName(link.segments.back(), current)) return "";
  const std::vector<wikilink::Split> splits = wikilink::Splits(link.segments);
  for (auto split = splits.rbegin(); split != splits.rend(); ++split) {
    if (split->base.empty() || SameName(split->base.back(), current)) return split->fragment;
  }
  return "";
}

}  // namespace

// The projections of a batch's notes are held back and stored together at its end, before its
// files are written.
struct LinkRewrites::LinkBatch {
  // Holding starts with the batch and ends in FinishLinkBatch, so each batch has to be passed
  // there once its rewrites are done, also after an error.
  explicit LinkBatch(ProjectionCache& cache) : projections(cache) { projections.Hold(); }
  ProjectionCache& projections;
  RewrittenLinks done;
  std::map<std::string, FileWrites::PendingWrite> files;
  base::ErrorList unwritten;
};

// A canvas in the document takes precedence over the body, and a body that is itself whiteboard
// text is reduced to its index text. A body that cannot be read gives "", so it adds no links.
std::string LinkTextOf(const crdt::Doc& doc) {
  if (notedoc::HasCanvas(doc)) {
    notedoc::Board board = notedoc::CanvasFrom(doc);
    return canvas::IndexTextOf(board.elements, board.header);
  }
  auto body = notedoc::Body(doc);
  if (!body.ok()) return "";
  if (canvas::IsWhiteboard(*body)) return canvas::IndexText(*body);
  return *body;
}

void LinkRewrites::SetLinksLocked(const std::string& rel, std::string_view text,
                                  std::string_view head, const vsync::NoteID& note) {
  std::vector<vsync::NoteID> targets;
  std::vector<LinkSegments> dangling;
  auto add = [&](const wikilink::Link& link) {
    if (auto target = st_.deps.index->ResolveLink(rel, link)) {
      targets.push_back(*target);
    } else {
      // Only the segments are kept for a later retry; the graph derives the keys they wait on from
      // them.
      dangling.push_back(link.segments);
    }
  };
  for (const wikilink::Link& link : wikilink::Parse(text)) add(link);
  // The links and tags of front-matter values count as the note's links too, as its record
  // keeps them.
  for (PropertyLink& p : PropertyLinks(head)) {
    wikilink::Link link;
    link.segments = std::move(p.segments);
    link.tag = p.tag;
    add(link);
  }
  st_.graph->SetLinks(note, targets, std::move(dangling));
}

// Takes the engine lock for the filling, so it and the methods that call it must not be entered
// with that lock held.
void LinkRewrites::EnsureLinkGraph() {
  // Filled once: notes indexed since have their links set as their content is taken in.
  if (st_.graph_filled) return;
  base::MutexLock guard(mu());
  st_.graph_filled = true;
  for (const vsync::NoteID& note : st_.deps.index->IDs()) {
    // Links already set came from content taken in, so they are kept and the document is not
    // loaded.
    if (st_.graph->Has(note)) continue;
    auto rel = st_.deps.index->PathForID(note);
    if (!rel) continue;
    auto doc = st_.deps.docs->Load(note);
    if (doc.ok()) SetLinksLocked(*rel, LinkTextOf(*doc), notedoc::FileHead(*doc), note);
  }
}

std::pair<std::vector<vsync::NoteID>, std::vector<LinkSegments>> LinkRewrites::ResolveDangling(
    const vsync::NoteID& source, const std::vector<LinkSegments>& links) const {
  std::pair<std::vector<vsync::NoteID>, std::vector<LinkSegments>> out;
  auto from = st_.deps.index->PathForID(source);
  for (const LinkSegments& segments : links) {
    wikilink::Link link;
    link.segments = segments;
    std::optional<vsync::NoteID> reached;
    // A source without a path has no place to resolve from, so its links all stay dangling. This
    // runs as the graph's resolver with the graph's lock held: it may ask the index, but must not
    // call the graph.
    if (from) reached = st_.deps.index->ResolveLink(*from, link);
    if (reached) {
      out.first.push_back(*reached);
    } else {
      out.second.push_back(segments);
    }
  }
  return out;
}

std::vector<vsync::NoteID> LinkRewrites::BacklinksOf(const vsync::NoteID& note) {
  EnsureLinkGraph();
  if (auto rel = st_.deps.index->PathForID(note)) {
    // A link to a missing "Ideas" is claimed here: once `note` has that base name, the sources
    // waiting on it are retried, and those whose link now resolves to `note` show up in the
    // backlinks read below.
    st_.graph->ReresolveFor(
        notefile::BaseName(*rel),
        [this](const vsync::NoteID& source, const std::vector<LinkSegments>& links) {
          return ResolveDangling(source, links);
        });
  }
  return st_.graph->Backlinks(note);
}

std::vector<vsync::NoteID> LinkRewrites::LinksFrom(const vsync::NoteID& note) {
  EnsureLinkGraph();
  return st_.graph->LinksOf(
      note, [this](const vsync::NoteID& source, const std::vector<LinkSegments>& links) {
        return ResolveDangling(source, links);
      });
}

// Gives true when the source's document was changed and committed, false when nothing in it needed
// a change. The caller must have taken in the source's file first, so that the rewrite works on
// its latest text.
base::Result<bool> LinkRewrites::RewriteOneLocked(const std::string& rel, const EditRule& rule,
                                                  const std::string& new_name,
                                                  const std::string& current,
                                                  const vsync::NoteID& source,
                                                  const vsync::NoteID& target) {
  auto inner_for = [&](const wikilink::Link& link) {
    // Tags never get to `rule`; they are renamed from the target's current name to the new one.
    if (link.tag) return wikilink::RenamedTag(link.inner, new_name, current);
    const std::string fragment = FragmentAfter(link, current);
    if (auto handled = rule(fragment, link)) return *handled;
    return wikilink::ReplaceName(link.inner, new_name, fragment);
  };
  auto reaches = [&](const wikilink::Link& link) {
    // Matching is by the note reached, not by spelling, so a link to another note of the same name
    // is left alone. It resolves through the index, which must therefore still agree with the
    // links' old text.
    auto reached = st_.deps.index->ResolveLinkFragment(rel, link);
    return reached && reached->id == target;
  };
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(source));
  // Taken before the first edit, so that the commit can tell the rewrite's changes from what the
  // document held already.
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  // The front matter's links and tags, a whiteboard's as much as a text note's.
  auto rewrite_head = [&] { return RewriteHeadLinks(*doc, reaches, inner_for); };
  auto rewrite = [&]() -> base::Result<bool> {
    if (notedoc::HasCanvas(*doc)) {
      TAVRY_RETURN_IF_ERROR(engine_.EnsureCanvas(*doc));
      notedoc::Board board = notedoc::CanvasFrom(*doc);
      std::vector<canvas::LinkRef> refs;
      for (const canvas::LinkRef& ref : canvas::LinkRefs(board.elements)) {
        if (reaches(ref.ToLink())) refs.push_back(ref);
      }
      if (!refs.empty()) {
        std::vector<canvas::Op> ops =
            canvas::RewriteOpsFor(board.elements, refs, [&](const canvas::LinkRef& ref) {
              wikilink::Link link = ref.ToLink();
              // The reference's own tag mark is merged in, since inner_for picks the tag path by
              // link.tag alone.
              link.tag = link.tag || ref.tag;
              return inner_for(link);
            });
        TAVRY_RETURN_IF_ERROR(notedoc::ApplyCanvasOps(*doc, ops));
        TAVRY_RETURN_IF_ERROR(engine_.SyncCanvas(*doc));
      }
      TAVRY_ASSIGN_OR_RETURN(bool head, rewrite_head());
      return !refs.empty() || head;
    }
    TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(*doc));
    std::vector<notedoc::InnerEdit> edits;
    for (const wikilink::Link& link : wikilink::Parse(body)) {
      if (!reaches(link)) continue;
      std::string inner = inner_for(link);
      if (inner != link.inner) {
        // Positions refer to the body as read above, so the edits are gathered first and applied
        // in one call; applying them one by one would shift the later ones.
        edits.push_back({link.inner_start.value, link.inner_end.value, std::move(inner)});
      }
    }
    TAVRY_ASSIGN_OR_RETURN(bool head, rewrite_head());
    // With no edit in the body, the front matter alone decides whether the note changed.
    if (edits.empty()) return head;
    TAVRY_RETURN_IF_ERROR(notedoc::RewriteInner(*doc, std::move(edits)));
    return true;
  };
  auto changed = rewrite();
  // A failed step can leave part of the edits in the loaded document, so it is let go instead of
  // being used further without a commit.
  if (!changed.ok()) engine_.EvictLocked(source);
  if (!changed.ok() || !*changed) return changed;
  TAVRY_RETURN_IF_ERROR(engine_.CommitLocked(*doc, before, source));
  engine_.ContentIsNowLocked(rel, *doc, source);
  return true;
}

RewrittenLinks LinkRewrites::RetargetLinksIn(std::vector<vsync::NoteID> sources,
                                             const EditRule& rule, const std::string& new_name,
                                             const vsync::NoteID& target) {
  LinkBatch batch(st_.projections);
  RetargetLinksInto(batch, std::move(sources), rule, new_name, target);
  return FinishLinkBatch(batch);
}

void LinkRewrites::RetargetLinksInto(LinkBatch& batch, std::vector<vsync::NoteID> sources,
                                     const EditRule& rule, const std::string& new_name,
                                     const vsync::NoteID& target) {
  RewrittenLinks& out = batch.done;
  // An error ends the whole batch: with several moves, the calls for the remaining targets return
  // here without touching a note.
  if (!out.error.ok()) return;
  if (st_.read_only) {
    out.error = ErrReadOnly;
    return;
  }
  // Has to come before the loop takes the engine lock, because BacklinksOf may take it too.
  if (sources.empty()) sources = BacklinksOf(target);
  for (const vsync::NoteID& source : sources) {
    // Each note is taken in, rewritten and committed under the engine lock, so no disk edit or
    // other change of it slips in between; its file joins the batch, written when it ends.
    base::MutexLock guard(mu());
    // Looked up anew for each source, because the lock is released between notes and either path
    // may have changed meanwhile.
    const auto target_path = st_.deps.index->PathForID(target);
    const std::string current = target_path ? notefile::BaseName(*target_path) : "";
    const auto rel = st_.deps.index->PathForID(source);
    if (!rel) continue;
    // A file already in the batch is the one taken in when it joined.
    if (!batch.files.contains(*rel)) {
      if (auto taken = engine_.absorbing().TakeInNowLocked(*rel, source); !taken.ok()) {
        out.error = taken.error();
        return;
      }
    }
    auto changed = RewriteOneLocked(*rel, rule, new_name, current, source, target);
    if (!changed.ok()) {
      out.error = changed.error();
      return;
    }
    if (!*changed) continue;
    // One entry per rewrite, so in a batch of moves a note linking to two moved notes can be
    // listed twice, though its path has a single place in `files`.
    out.changed.push_back(source);
    // The document holds the new links already; a file that cannot be written now is reported
    // and written again with the note's next change.
    if (auto prepared = engine_.writing().PrepareWriteLocked(*rel, source, batch.files);
        !prepared.ok()) {
      batch.unwritten.Add(*rel, prepared.error());
    }
    engine_.NotifyChange(*rel, source);
  }
}

RewrittenLinks LinkRewrites::FinishLinkBatch(LinkBatch& batch) {
  {
    base::MutexLock guard(mu());
    // A projection not stored leaves the one before it, which readers check against the stored
    // heads, as a single note's write does.
    if (auto stored = batch.projections.StoreHeld(); !stored.ok()) {
      base::Logf("[links] projections of rewritten notes: {}", stored.error().Text());
    }
  }
  // Written after the lock is released, so other work on the engine need not wait for the disk.
  batch.unwritten.Add(engine_.writing().WriteBatchOut(batch.files));
  RewrittenLinks out = std::move(batch.done);
  // The error that ended the rewriting goes first; failures of single files are reported only when
  // there was none. Either way `changed` lists notes whose documents are already committed.
  if (out.error.ok()) out.error = batch.unwritten.Joined();
  return out;
}

RewrittenLinks LinkRewrites::RetargetLinksToAll(
    const std::vector<std::pair<std::string, vsync::NoteID>>& moves) {
  LinkBatch batch(st_.projections);
  for (const auto& [new_path, target] : moves) {
    // The empty source list makes each move look up its own backlinks at its turn, after the
    // rewrites for the moves before it.
    RetargetLinksInto(batch, {}, RetargetRule(notefile::LinkSegments(new_path)),
                      notefile::BaseName(new_path), target);
  }
  return FinishLinkBatch(batch);
}

RewrittenLinks LinkRewrites::RewriteLinksTo(const std::string& new_name,
                                            const vsync::NoteID& target) {
  // The rule declines every link, which leaves them all to ReplaceName with the fragment kept.
  return RetargetLinksIn(
      {}, [](std::string_view, const wikilink::Link&) { return std::nullopt; }, new_name, target);
}

LinkRewrites::EditRule LinkRewrites::RetargetRule(std::vector<std::string> segments) {
  return [segments = std::move(segments)](
             std::string_view fragment, const wikilink::Link& link) -> std::optional<std::string> {
    // For a move to Work/Plan, the link Old/Plan gets the path Work/Plan, while a bare Plan is
    // left to the default rule and gets only the name.
    if (link.segments.size() < 2) return std::nullopt;
    return wikilink::ReplaceTarget(link.inner, segments, fragment);
  };
}

RewrittenLinks LinkRewrites::RetargetLinksTo(const std::string& new_path,
                                             const vsync::NoteID& target) {
  return RetargetLinksIn({}, RetargetRule(notefile::LinkSegments(new_path)),
                         notefile::BaseName(new_path), target);
}

base::Result<bool> LinkRewrites::RepointLinks(const std::string& from, const std::string& to,
                                              const vsync::NoteID& source,
                                              const vsync::NoteID& target) {
  // The rule below answers for every link it is given, so this name serves only tags, which bypass
  // the rule; being the target's present name, it asks for no new one.
  const auto target_path = st_.deps.index->PathForID(target);
  RewrittenLinks out = RetargetLinksIn(
      {source},
      [&](std::string_view fragment, const wikilink::Link& link) -> std::optional<std::string> {
        // Returns the text unchanged rather than nullopt, which would hand the link to the default
        // rule. With from "Goals" and to "Aims", a link to Goals is edited and one to Risks stays;
        // the comparison is exact, case included.
        if (fragment != from) return link.inner;
        return wikilink::ReplaceFragment(link.inner, from, to).first;
      },
      target_path ? notefile::BaseName(*target_path) : "", target);
  // An error here may also mean that only the file could not be written, with the new links
  // already in the document.
  if (!out.error.ok()) return out.error.error();
  return !out.changed.empty();
}

}  // namespace tavry::reconcile
