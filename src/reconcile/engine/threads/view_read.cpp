// A note's threads read for a view: everything at one version under one hold of the engine lock,
// with the checks of its open suggestions bounded so that no number of them stalls the editor.
#include <mutex>

#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/threads/note_suggestions.h"
#include "reconcile/engine/threads/thread_reads.h"

namespace tavry::reconcile {

base::Result<EngineThreads> NoteSuggestions::NoteThreads(const std::string& handle) {
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, engine_.threads().LiveDocForHandleLocked(handle));
  auto [live, doc] = found;
  EngineThreads out;
  out.note = live->id;
  out.version = EncodeVersion(live->heads);
  if (notedoc::MapObjs(*doc, notedoc::kRootObjId, "comments").empty()) return out;
  out.threads = ReadThreads(*doc);
  TAVRY_ASSIGN_OR_RETURN(out.spans, notedoc::ThreadSpans(*doc, out.threads));
  out.signers = engine_.threads().SignersOf(*doc, out.threads, out.note);
  auto lookup = [this](const vsync::NoteID& n, const vsync::Hash32& h) {
    return engine_.threads().AuthorOf(n, h);
  };
  std::optional<std::string> body;
  BaseBodies bases;
  // Newest first: the suggestions just made are the ones someone is looking at.
  for (auto t = out.threads.rbegin(); t != out.threads.rend(); ++t) {
    if (!t->suggestion) continue;
    if (auto who = StateSigner(*doc, *t->suggestion, out.note, lookup)) out.states[t->id] = *who;
    if (!t->suggestion->state.empty()) continue;
    const std::string key = vsync::NoteHex(out.note) + t->id;
    auto kept = kept_checks_.find(key);
    const bool is_kept = kept != kept_checks_.end() && kept->second.version == out.version;
    if (!is_kept && out.checks_made >= kChecksPerView) continue;
    if (!body) {
      TAVRY_ASSIGN_OR_RETURN(std::string read, notedoc::Body(*doc));
      body = std::move(read);
    }
    bool made = false;
    out.checks[t->id] = CheckKeptLocked(out.note, *t, out.version, *body, bases, &made);
    if (made) ++out.checks_made;
  }
  return out;
}

}  // namespace tavry::reconcile
