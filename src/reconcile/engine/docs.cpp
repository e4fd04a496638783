// The few documents the engine keeps loaded between absorbs.
#include <algorithm>

#include "base/clock.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

base::Result<crdt::Doc*> Engine::LoadLocked(const vsync::NoteID& note) {
  // An open note has one document, the live one: every writer works on it, so that no edit
  // made through another road is missing from the editors' next answer.
  if (auto live = live_.LiveOfLocked(note)) {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, live_.DocOfLocked(**live));
    // The store's revision moves with every change stored for the note, so an unchanged one
    // spares asking for the heads of a long history.
    if (st_.deps.docs->Revision(note) != (*live)->revision) {
      TAVRY_RETURN_IF_ERROR(live_.CatchUpLiveLocked(**live));
      live_.RefreshLiveLocked(**live);
    }
    return doc;
  }
  if (auto it = st_.kept.find(note); it != st_.kept.end()) {
    auto heads = st_.deps.docs->GraphHeads(note);
    if (heads && SameHeads(*heads, vsync::ToHashes(it->second->Heads()))) return it->second.get();
    EvictLocked(note);
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, st_.deps.docs->Load(note));
  return KeepDocLocked(std::make_unique<crdt::Doc>(std::move(doc)), note);
}

crdt::Doc* Engine::KeepDocLocked(std::unique_ptr<crdt::Doc> doc, const vsync::NoteID& note) {
  EvictLocked(note);
  if (st_.kept.size() >= EngineState::kKeptDocs && !st_.kept_order.empty()) {
    st_.kept.erase(st_.kept_order.front());
    st_.kept_order.pop_front();
  }
  st_.kept_order.push_back(note);
  auto [it, made] = st_.kept.emplace(note, std::move(doc));
  return it->second.get();
}

void Engine::EvictLocked(const vsync::NoteID& note) {
  st_.kept.erase(note);
  st_.kept_order.erase(std::remove(st_.kept_order.begin(), st_.kept_order.end(), note),
                       st_.kept_order.end());
}

base::Result<void> Engine::CommitLocked(crdt::Doc& doc, const std::vector<crdt::ChangeHash>& before,
                                        const vsync::NoteID& note) {
  auto committed = st_.deps.docs->CommitSince(doc, vsync::ToHashes(before), note);
  if (committed.ok()) return base::Ok();
  EvictLocked(note);
  return committed.error();
}

base::Result<int64_t> Engine::CommitDeletionLocked(crdt::Doc& doc,
                                                   const std::vector<crdt::ChangeHash>& before,
                                                   const vsync::NoteID& note) {
  const int64_t at = base::NowUnixMillis();
  notedoc::Tombstone(doc, at);
  TAVRY_RETURN_IF_ERROR(CommitLocked(doc, before, note));
  return at;
}

}  // namespace tavry::reconcile
