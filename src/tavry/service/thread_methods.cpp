// A note's comment threads: listing them, and opening, answering, editing, deleting, resolving,
// reacting to and re-anchoring them. Writes name the note by its editor handle and answer one
// result record whether they wrote or not.
#include "app/app.h"
#include "tavry/service/method_table.h"
#include "tavry/service/thread_json.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

using appshell::Json;

// Answers finished JSON text rather than a Json value, which is why it has a slot of its own in
// the table. It does not go through Write, so its errors are not turned into the stale and lost
// flags.
base::Result<std::string> NoteThreads(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  // The suggestion thread the page opened, checked even when the view left it for later.
  std::string check;
  // The second argument may be missing or null, and then nothing extra is checked. Testing
  // is_array first keeps the size and index from being applied to another kind of value.
  if (m.args.is_array() && m.args.size() > 1 && !m.args[1].is_null()) {
    TAVRY_ASSIGN_OR_RETURN(check, TextArg(m.args, 1));
  }
  UIShell shell(m.svc, m.call);
  TAVRY_ASSIGN_OR_RETURN(app::ThreadsView view,
                         app::App(shell).NoteThreads(handle, app::UICaller(), check));
  base::JsonWriter w;
  w.Value(view);
  return w.Finish();
}

// One write through the call's operations layer, answered as the page's result record.
template <typename Fn>
base::Result<Json> Write(const MethodCall& m, Fn&& fn) {
  // The handle is argument 0 of every method that writes, so it is read here and the callers start
  // at 1. They read their own arguments before calling Write, so a bad argument is reported before
  // anything is written. `fn` runs before Write returns, which lets the callers' lambdas capture
  // locals by reference.
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  UIShell shell(m.svc, m.call);
  // `fn` must give the id to answer, or an error. Stale, lost and refused writes come out as a
  // normal result; only the remaining errors leave through the macro.
  TAVRY_ASSIGN_OR_RETURN(CommentResult result,
                         CommentResultOf(fn(app::App(shell), handle, app::UICaller())));
  return PageJson(result);
}

// Opens a thread on a passage. The offsets from and to count in the body as it stood at `version`,
// so the three belong together; a version the note has moved past is answered as stale.
base::Result<Json> AddThread(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string version, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(int64_t from, IntArg(m.args, 2, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t to, IntArg(m.args, 3, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 4));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.AddThread(h, version, from, to, text, c);
  });
}

// Takes no version or offsets, since the thread belongs to the note as a whole and no edit can
// make it stale by moving a passage.
base::Result<Json> AddNoteThread(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 1));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.AddNoteThread(h, text, c);
  });
}

// The thread hangs on an element id instead of a text range, so here too no version is needed.
base::Result<Json> AddElementThread(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string element, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 2));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.AddElementThread(h, element, text, c);
  });
}

// Argument 1 names the thread and argument 2 holds the reply.
base::Result<Json> ReplyThread(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 2));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.ReplyThread(h, thread, text, c);
  });
}

// A comment is named by its thread and its own id together, at positions 1 and 2; DeleteComment
// and SetReaction use the same order.
base::Result<Json> EditComment(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string comment, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 3));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.EditComment(h, thread, comment, text, c);
  });
}

// Carries no text; the test in thread_methods_test.cpp shows that the comment stays listed, marked
// gone and emptied.
base::Result<Json> DeleteComment(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string comment, TextArg(m.args, 2));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.DeleteComment(h, thread, comment, c);
  });
}

// One method both resolves and reopens: the flag is the state wanted, not a toggle.
base::Result<Json> SetThreadResolved(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(bool resolved, BoolArg(m.args, 2));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.SetThreadResolved(h, thread, resolved, c);
  });
}

// `on` is the state wanted, true to add the reaction and false to take it back. Note the order: it
// is argument 4 of the call but follows the caller in the app method.
base::Result<Json> SetReaction(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string comment, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string emoji, TextArg(m.args, 3));
  TAVRY_ASSIGN_OR_RETURN(bool on, BoolArg(m.args, 4));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.SetReaction(h, thread, comment, emoji, c, on);
  });
}

// Moves an existing thread to a new passage. As in AddThread the offsets are measured in
// `version`, which sits at position 1 and pushes the thread to 2, unlike in the methods that reply
// or edit.
base::Result<Json> ReattachThread(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string version, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string thread, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(int64_t from, IntArg(m.args, 3, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t to, IntArg(m.args, 4, 0));
  return Write(m, [&](const app::App& a, const std::string& h, const app::Caller& c) {
    return a.ReattachThread(h, version, thread, from, to, c);
  });
}

// NoteThreads fills the fourth member, for methods answering text, and leaves the ordinary one
// null. The argument lists are empty because these methods name the note by handle and read no
// argument with PathArg.
constexpr MethodEntry kThreadMethods[] = {
    {"NoteThreads", nullptr, {}, NoteThreads}, {"AddThread", AddThread, {}},
    {"AddNoteThread", AddNoteThread, {}},      {"AddElementThread", AddElementThread, {}},
    {"ReplyThread", ReplyThread, {}},          {"EditComment", EditComment, {}},
    {"DeleteComment", DeleteComment, {}},      {"SetThreadResolved", SetThreadResolved, {}},
    {"SetReaction", SetReaction, {}},          {"ReattachThread", ReattachThread, {}},
};

}  // namespace

// Refers to the static table above, so the caller may keep the span.
std::span<const MethodEntry> ThreadMethods() { return kThreadMethods; }

}  // namespace tavry
