// Suggestions: edits of a note's text proposed as threads, previewed and revised by their author,
// kept as a draft per note on this device, and accepted (whole, by hunks or as edited), declined,
// withdrawn, or reviewed together as a batch.
#include <fmt/format.h>

#include "app/app.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/service/method_table.h"
#include "tavry/service/thread_json.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

using appshell::Json;

// One write through the call's operations layer on the editor handle of argument 1.
template <typename Fn>
base::Result<Json> Write(const MethodCall& m, Fn&& fn) {
  // Callers read their own arguments before calling Write, so when both the handle and a later
  // argument are bad, the later one's error is reported.
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  UIShell shell(m.svc, m.call);
  // Stale text, a lost handle and refusals become records the page can act on; only an error that
  // CommentResultOf passes on fails the call.
  TAVRY_ASSIGN_OR_RETURN(CommentResult result,
                         CommentResultOf(fn(app::App(shell), handle, app::UICaller())));
  return PageJson(result);
}

// The shape that SaveSuggestDraft reads back. The draft's fifth member, which that method fills
// with 0, is not sent to the page.
Json DraftView(const app::SuggestDraft& d) {
  return Json{{"base", d.base}, {"body", d.body}, {"thread", d.thread}, {"accept", d.accept}};
}

// Hunk numbers as the page sends them: none, or an empty list, accept every hunk.
base::Result<std::optional<std::vector<int64_t>>> HunksArg(const Json& value, size_t position) {
  // No value stands for every hunk. AcceptSuggestion passes null when the argument is left out,
  // and PicksArg when a pick has no "hunks" key.
  if (value.is_null()) return std::optional<std::vector<int64_t>>();
  if (!value.is_array()) {
    return base::Error::New(fmt::format("argument {} is not a list of hunks", position));
  }
  std::vector<int64_t> hunks;
  for (size_t i = 0; i < value.size(); ++i) {
    // The list itself is read as if it were an argument list, element i as argument i. [0, 2]
    // gives hunks 0 and 2; one bad element refuses the whole list instead of being skipped.
    TAVRY_ASSIGN_OR_RETURN(int64_t n, IntArg(value, i, -1));
    if (n < 0) return base::Error::New(fmt::format("argument {} is not a list of hunks", position));
    hunks.push_back(n);
  }
  // Folded into the same value as null, so later code never meets a list that accepts nothing.
  if (hunks.empty()) return std::optional<std::vector<int64_t>>();
  return std::optional(std::move(hunks));
}

// The base is the note version the text was written against, and the text is the whole note as
// proposed, not a patch. The lambda may capture these locals by reference because Write calls it
// before returning.
base::Result<Json> ProposeEdit(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string base, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string summary, TextArg(m.args, 3));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.suggestions().ProposeEdit(h, base, text, summary, c);
  });
}

// The page sends the summary last, as argument 5, and the call below takes it after the caller,
// unlike ProposeEdit. Mind the order when adding an argument, as thread, version, text and summary
// are all strings and a swap would still compile.
base::Result<Json> ReviseSuggestion(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string version, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 3));
  TAVRY_ASSIGN_OR_RETURN(std::string summary, TextArg(m.args, 4));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.suggestions().ReviseSuggestion(h, thread, version, text, c, summary);
  });
}

// The hunk list is optional: a call with only a handle and a thread accepts the whole suggestion.
base::Result<Json> AcceptSuggestion(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  const Json none;
  // The size is checked first because indexing a const array past its end is undefined. The named
  // null gives both branches an object that outlives the call.
  TAVRY_ASSIGN_OR_RETURN(auto hunks, HunksArg(m.args.size() > 2 ? m.args[2] : none, 3));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.suggestions().AcceptSuggestion(h, thread, hunks, c);
  });
}

// Takes the note's whole text as the person edited it, with the version it was based on, in place
// of a choice of hunks. An empty base comes back as a stale record.
base::Result<Json> AcceptSuggestionEdited(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string base, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 3));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.suggestions().AcceptSuggestionEdited(h, thread, base, text, c);
  });
}

base::Result<Json> DeclineSuggestion(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.suggestions().DeclineSuggestion(h, thread, c);
  });
}

// Withdrawing is itself a decision: a second withdrawal of the same thread comes back refused as
// "decided".
base::Result<Json> WithdrawSuggestion(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.suggestions().WithdrawSuggestion(h, thread, c);
  });
}

// Goes around Write because it changes nothing and answers with texts, not a comment result. It
// therefore has to turn a lost handle into a record itself.
base::Result<Json> PreviewDraft(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string base, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 2));
  UIShell shell(m.svc, m.call);
  auto preview = app::App(shell).suggestions().PreviewDraft(handle, base, text, app::UICaller());
  if (!preview.ok()) {
    // An unknown handle is expected once the document is closed, so it is answered with the usual
    // keys left blank and "lost" set. Other errors still fail the call.
    if (!base::Is(preview.error(), reconcile::ErrUnknownHandle)) return preview.error();
    return Json{{"body", ""}, {"version", ""}, {"now", ""}, {"baseGone", false}, {"lost", true}};
  }
  // When the base version can't be found, as with an empty one, "baseGone" is true and the body is
  // empty.
  return Json{{"body", preview->body},
              {"version", preview->version},
              {"now", preview->now},
              {"baseGone", preview->base_gone},
              {"lost", false}};
}

// Gives a suggestion in the form of a saved draft, its "thread" set to the suggestion's id, so the
// page can edit both kinds alike.
base::Result<Json> SuggestionAsDraft(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  UIShell shell(m.svc, m.call);
  TAVRY_ASSIGN_OR_RETURN(app::SuggestDraft draft, app::App(shell).suggestions().SuggestionAsDraft(
                                                      handle, thread, app::UICaller()));
  return DraftView(draft);
}

base::Result<Json> SuggestDraft(const MethodCall& m) {
  // With no vault there is no draft, so the page gets null here, where saving and dropping go
  // through CallRuntime and can return its error.
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) return Json();
  // A path outside the vault is the page's fault, not a missing draft.
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  // Ties the shell to the runtime the path was checked against, so the check and the lookup use
  // the same vault.
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  auto draft = app::App(shell).suggestions().SuggestDraftOf(path, app::UICaller());
  // A failed read and a missing draft look the same to the page: both give null.
  if (!draft.ok() || !draft->second) return Json();
  return DraftView(draft->first);
}

base::Result<Json> SaveSuggestDraft(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  // Messages count arguments from 1, so "argument 2" is args[1]. The size is tested first, before
  // the element is touched.
  if (m.args.size() < 2 || !m.args[1].is_object()) {
    return base::Error::New("argument 2 is not a draft");
  }
  const Json& d = m.args[1];
  app::SuggestDraft draft{d.value("base", ""), d.value("body", ""), d.value("thread", ""),
                          d.value("accept", false), 0};
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_RETURN_IF_ERROR(
      app::App(shell).suggestions().SaveSuggestDraft(path, app::UICaller(), draft));
  return Json();
}

// Dropping when no draft is stored succeeds too, so the page need not ask first.
base::Result<Json> DropSuggestDraft(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_RETURN_IF_ERROR(app::App(shell).suggestions().DropSuggestDraft(path, app::UICaller()));
  return Json();
}

// The thread's view as the note's thread list gives it, from a handle held for this look only.
std::optional<app::ThreadView> ThreadOfNote(const app::App& a, reconcile::Coordinator& c,
                                            const std::string& rel, const std::string& thread) {
  auto opened = c.live().OpenDoc(rel);
  // A note that can't be opened, or opens without a handle, has no thread to show;
  // BatchSuggestions then leaves the item out.
  if (!opened.ok() || opened->handle.empty()) return std::nullopt;
  auto view = a.NoteThreads(opened->handle, app::UICaller());
  // Closed before the view is checked, so a failed listing doesn't leave the handle open.
  c.live().CloseDoc(opened->handle);
  if (!view.ok()) return std::nullopt;
  for (app::ThreadView& t : view->threads) {
    // A plain comment thread with the same id doesn't count; the writer in BatchSuggestions needs
    // a suggestion.
    if (t.id == thread && t.suggestion) return std::move(t);
  }
  return std::nullopt;
}

// Returns finished JSON text and so sits in the table's text slot. Each item of the batch is
// looked up anew in its note, so the list shows the suggestions as they are now.
base::Result<std::string> BatchSuggestions(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string batch, TextArg(m.args, 0));
  UIShell shell(m.svc, m.call);
  app::App a(shell);
  TAVRY_ASSIGN_OR_RETURN(std::vector<app::BatchItem> items,
                         a.suggestions().Batch(batch, app::UICaller()));
  base::JsonWriter w;
  w.BeginArray();
  reconcile::Coordinator* c = shell.Coordinator();
  // Without a coordinator no note can be opened, so the loop runs over an empty list and the
  // answer is "[]".
  for (const app::BatchItem& item : c == nullptr ? std::vector<app::BatchItem>() : items) {
    std::optional<app::ThreadView> t = ThreadOfNote(a, *c, item.rel, item.thread);
    // Skipped before the object is begun, so the list may be shorter than the batch but holds no
    // half-written entry.
    if (!t) continue;
    w.BeginObject().Field("rel", item.rel).Field("title", item.title);
    // The key must come directly before WriteSuggestionJson, which supplies its value.
    w.Field("thread", item.thread).Key("suggestion");
    reconcile::WriteSuggestionJson(w, *t);
    w.EndObject();
  }
  w.EndArray();
  return w.Finish();
}

// Takes the whole argument list, since the picks are its first element. One bad pick refuses the
// call before DecideBatch has decided any of them.
base::Result<std::vector<app::BatchPick>> PicksArg(const Json& args) {
  const base::Error bad = base::Error::New("argument 1 is not a list of picks");
  if (!args.is_array() || args.empty() || !args[0].is_array()) return bad;
  std::vector<app::BatchPick> picks;
  for (const Json& p : args[0]) {
    if (!p.is_object()) return bad;
    app::BatchPick pick{p.value("rel", ""), p.value("thread", ""), std::nullopt,
                        p.value("decline", false)};
    // The position is 1 because the hunks sit inside argument 1. A pick without "hunks" gets no
    // list, which means every hunk.
    TAVRY_ASSIGN_OR_RETURN(pick.hunks, HunksArg(p.value("hunks", Json()), 1));
    picks.push_back(std::move(pick));
  }
  return picks;
}

// Picks can end differently: one may be a conflict and the next accepted. Such results come back
// as one record per outcome, not as an error of the call.
base::Result<Json> DecideBatch(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<app::BatchPick> picks, PicksArg(m.args));
  UIShell shell(m.svc, m.call);
  TAVRY_ASSIGN_OR_RETURN(std::vector<app::BatchOutcome> outcomes,
                         app::App(shell).suggestions().DecideBatch(picks, app::UICaller()));
  Json out = Json::array();
  for (const app::BatchOutcome& o : outcomes) {
    Json one = {{"rel", o.rel}, {"thread", o.thread}, {"result", o.result}};
    if (!o.error.empty()) one["error"] = o.error;
    out.push_back(std::move(one));
  }
  // Sent once for the whole batch, whatever the single results were, but not when DecideBatch
  // itself returns an error.
  m.svc.Emit(m.call, "comments:changed");
  return out;
}

// Index 0, given for the three draft methods: they take a note path as argument 1, where the
// others take a handle, a batch id or picks.
constexpr int kFirst[] = {0};

// BatchSuggestions has a null handler and stands in the fourth slot, as it returns text instead of
// a Json value.
constexpr MethodEntry kSuggestionMethods[] = {
    {"ProposeEdit", ProposeEdit, {}},
    {"ReviseSuggestion", ReviseSuggestion, {}},
    {"PreviewDraft", PreviewDraft, {}},
    {"SuggestionAsDraft", SuggestionAsDraft, {}},
    {"SuggestDraft", SuggestDraft, kFirst},
    {"SaveSuggestDraft", SaveSuggestDraft, kFirst},
    {"DropSuggestDraft", DropSuggestDraft, kFirst},
    {"AcceptSuggestion", AcceptSuggestion, {}},
    {"AcceptSuggestionEdited", AcceptSuggestionEdited, {}},
    {"DeclineSuggestion", DeclineSuggestion, {}},
    {"WithdrawSuggestion", WithdrawSuggestion, {}},
    {"BatchSuggestions", nullptr, {}, BatchSuggestions},
    {"DecideBatch", DecideBatch, {}},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const MethodEntry> SuggestionMethods() { return kSuggestionMethods; }

}  // namespace tavry
