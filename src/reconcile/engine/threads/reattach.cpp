// Detached passage threads anchored again where their quote, with its context, still stands once.
#include <mutex>

#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/threads/passages.h"
#include "reconcile/engine/threads/thread_reads.h"
#include "reconcile/engine/threads/thread_writes.h"

namespace tavry::reconcile {

Reattached ThreadWrites::ReattachByQuote(const vsync::NoteID& note) {
  Reattached out;
  if (auto may = MayCommentHere(); !may.ok()) {
    out.error = may.error();
    return out;
  }
  std::lock_guard guard(st_.mu);
  auto live = engine_.live().LiveForLocked(note);
  if (!live.ok()) {
    out.error = live.error();
    return out;
  }
  auto doc = engine_.LoadLocked(note);
  if (!doc.ok()) {
    out.error = doc.error();
    return out;
  }
  crdt::Doc& d = **doc;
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
      // The threads moved so far are kept: leaving them in the live document unstored would let
      // a later, unrelated commit store them unseen.
      out.error = set.error();
      break;
    }
    ++out.count;
  }
  if (out.count == 0) return out;
  if (auto stored = engine_.live().CommitLiveLocked(**live, ""); !stored.ok()) {
    out.error = out.error.ok() ? stored : out.error;
  }
  return out;
}

}  // namespace tavry::reconcile
