// Detached passage threads anchored again where their quote, with its context, still stands once.
#include <mutex>

#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/threads/passages.h"
#include "reconcile/engine/threads/thread_reads.h"
#include "reconcile/engine/threads/thread_writes.h"

namespace tavry::reconcile {

namespace {

// Anchors each detached passage thread of `d` where its quote with its context stands once; how
// many moved, and the error that stopped the pass. Nothing is stored.
Reattached MoveDetached(crdt::Doc& d) {
  Reattached out;
  if (notedoc::MapObjs(d, notedoc::kRootObjId, "comments").empty()) return out;
  const std::vector<notedoc::Thread> threads = ReadThreads(d);
  auto spans = notedoc::ThreadSpans(d, threads);
  auto body = notedoc::Body(d);
  if (!spans.ok() || !body.ok()) {
    out.error = spans.ok() ? body.error() : spans.error();
    return out;
  }
  for (size_t i = 0; i < threads.size(); ++i) {
    const notedoc::Thread& t = threads[i];
    if (!(*spans)[i].detached || !t.anchor) continue;
    auto found = UniquePassage(*body, *t.anchor);
    if (!found) continue;
    auto anchor = notedoc::NewAnchor(d, found->first, found->second);
    if (!anchor.ok()) continue;
    if (auto set = notedoc::SetAnchor(d, t.id, *anchor); !set.ok()) {
      out.error = set.error();
      break;
    }
    ++out.count;
  }
  return out;
}

}  // namespace

Reattached ThreadWrites::ReattachByQuote(const vsync::NoteID& note) {
  Reattached out;
  if (auto may = MayCommentHere(); !may.ok()) {
    out.error = may.error();
    return out;
  }
  base::MutexLock guard(mu());
  const bool was_live = engine_.live().LiveOfLocked(note).has_value();
  auto live = engine_.live().LiveForLocked(note);
  if (!live.ok()) {
    out.error = live.error();
    return out;
  }
  auto doc = engine_.LoadLocked(note);
  if (!doc.ok()) {
    out.error = doc.error();
  } else {
    out = MoveDetached(**doc);
    // The threads moved before a failure are stored too: left in the live document unstored, a
    // later, unrelated commit would store them unseen.
    if (out.count > 0) {
      if (auto stored = engine_.live().CommitLiveLocked(**live, ""); !stored.ok()) {
        out.error = out.error.ok() ? stored : out.error;
      }
    }
  }
  // Opened only to be written: let go again, as no editor holds it.
  if (!was_live) engine_.live().DropLiveLocked(note);
  return out;
}

}  // namespace tavry::reconcile
