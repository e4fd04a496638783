// The threads an editor shows beside a note: the engine's read at one version, then every claim
// in it judged outside the engine lock with one same-person test for the whole view.
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/thread_views.h"
#include "reconcile/engine/threads/note_suggestions.h"

namespace tavry::reconcile {
namespace {

bool RoleMayAccept(std::string_view role) {
  return !role.empty() && role != "reader" && role != "commenter";
}

}  // namespace

base::Result<ThreadsView> CommentThreads::NoteThreads(const std::string& handle,
                                                      std::string_view role,
                                                      std::string_view check) {
  std::optional<vsync::NoteID> note = cx_.engine->live().NoteForHandle(handle);
  if (!note) return ErrUnknownHandle;
  ThreadsView view;
  // A virtual handle shows a file no note holds yet: it has no threads.
  if (*note == vsync::NoteID{}) return view;
  TAVRY_ASSIGN_OR_RETURN(EngineThreads read, cx_.engine->suggestions().NoteThreads(handle));
  view.version = read.version;
  view.me = CommentAuthor(*note);
  const SamePersonTest same = SamePerson(*note);
  const ClaimJudge judge{read.signers, same, view.me};
  const std::string note_hex = vsync::NoteHex(*note);
  // Checks made late share the view's budget, so forged decisions cannot stall it either.
  int late_checks = kChecksPerView - read.checks_made;
  view.threads.reserve(read.threads.size());
  for (size_t i = 0; i < read.threads.size() && i < read.spans.size(); ++i) {
    const notedoc::Thread& t = read.threads[i];
    ThreadView v = JudgedThread(t, read.spans[i], judge, note_hex);
    if (t.suggestion) {
      bool shown = false;
      if (!t.suggestion->state.empty()) {
        auto signed_state = read.states.find(t.id);
        shown = signed_state != read.states.end() &&
                MayDecide(t.suggestion->state, same, *note, t, signed_state->second);
        if (shown) {
          ShowDecision(v, signed_state->second);
        } else {
          HideDecision(v);
        }
      }
      if (auto made = read.checks.find(t.id); made != read.checks.end()) {
        JudgeSuggestion(v, made->second);
      } else if (shown) {
        JudgeSuggestion(v, SuggestionCheck{});
      } else if (late_checks > 0 || t.id == check) {
        if (t.id != check) --late_checks;
        JudgeSuggestion(v, cx_.engine->suggestions().CheckSuggestion(handle, t.id));
      } else {
        v.checked = false;
      }
      v.may_accept = !shown && !v.base_gone && RoleMayAccept(role);
    }
    view.threads.push_back(std::move(v));
  }
  return view;
}

}  // namespace tavry::reconcile
