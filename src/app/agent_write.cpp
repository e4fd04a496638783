// The writes agents make: the gate that turns a note reference into a note the agent may write,
// versioned reads and edits, creating and commenting. Every change runs under the agent's
// provenance, which holds the note's editor turn from the read to the write.
#include "app/agent_steps.h"
#include "app/app.h"
#include "base/trim_space.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vsync/ids/note_ids.h"

namespace tavry::app {
namespace {

std::string_view TrimLeadingNewlines(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  return s;
}

}  // namespace

std::string_view TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string NoteIDText(reconcile::Coordinator& c, const std::string& path) {
  std::optional<vsync::NoteID> id = c.notes().NoteIDForPath(path);
  return id ? vsync::NoteHex(*id) : std::string();
}

// Body and version come from one open, so they belong together. The handle is closed at once,
// since the caller gets copies of the text and no live document.
base::Result<Versioned> NoteSnapshot(reconcile::Coordinator& c, const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, c.live().OpenDoc(path));
  if (!opened.handle.empty()) c.live().CloseDoc(opened.handle);
  return Versioned{std::move(opened.body), std::move(opened.version)};
}

// Lends an open note to fn for the length of one call. An empty handle means there is no live
// document to work on, so fn is not run.
base::Result<void> WithOpened(
    reconcile::Coordinator& c, const std::string& path,
    const std::function<base::Result<void>(const reconcile::Opened&)>& fn) {
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, c.live().OpenDoc(path));
  if (opened.handle.empty()) return ErrNoHistoryLayer;
  // The result is held back until the handle is closed, so an error from fn does not leave the
  // note open.
  base::Result<void> done = fn(opened);
  c.live().CloseDoc(opened.handle);
  return done;
}

// Turns a reference into a path and checks the right to op on it. With a coordinator ResolveNote
// finds the path; without one it is built from the text, so "/Shared/Plan" becomes
// "Shared/Plan.md".
base::Result<std::pair<reconcile::Coordinator*, std::string>> App::AgentNote(
    std::string_view op, std::string_view reference, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("ResolveNote", Subject::None(), caller));
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  std::string path;
  if (c != nullptr) {
    TAVRY_ASSIGN_OR_RETURN(path, ResolveNote(reference, caller));
  } else {
    path = std::string(TrimSlashes(reference));
    if (!notefile::IsNote(path)) path += ".md";
    // A note the caller may not read is answered as if absent, so the answer tells nothing about
    // it.
    if (!Readable(Subject::Note(path), caller)) return ErrNoSuchNote;
  }
  TAVRY_RETURN_IF_ERROR(Check(op, Subject::Note(path), caller));
  // Reported only after the rights check, so a caller without the right gets that refusal first.
  if (c == nullptr) return ErrNoHistoryLayer;
  return std::pair{c, std::move(path)};
}

// The gate for changes to a note's text. CommentOn uses AgentNote instead, because a comment
// leaves the body alone and these two refusals need not apply.
base::Result<std::pair<reconcile::Coordinator*, std::string>> App::AgentBody(
    std::string_view op, std::string_view reference, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentNote(op, reference, caller));
  if (Protected(note.second, caller)) return ErrTemplatesFolder;
  if (notefile::IsWhiteboard(note.second)) return ErrWhiteboardBody;
  return note;
}

// True when an agent's path is the templates folder or lies under it. The owner's own window is
// exempt, and with no such folder set nothing is protected.
bool App::Protected(std::string_view path, const Caller& caller) const {
  if (caller.IsUI()) return false;
  auto v = sh_.Vault();
  if (!v.ok()) return false;
  const std::string folder = (*v)->templates().TemplatesFolder();
  if (folder.empty()) return false;
  path = TrimSlashes(path);
  // The slash keeps neighbours out: with the folder "Templates", "Templates/Daily.md" matches but
  // "TemplatesOld/Daily.md" does not.
  return path == folder ||
         (path.starts_with(folder) && path.substr(folder.size()).starts_with('/'));
}

// Runs make on the note's current body and pushes what it answers. An error from make ends the
// write before anything is pushed, and w is filled in from inside the callback.
base::Result<Written> App::Rewrite(reconcile::Coordinator& c, const std::string& path,
                                   const BodyFn& make, const Caller& caller) const {
  Written w;
  w.path = path;
  w.id = NoteIDText(c, path);
  // One handle serves the version check and the write: the push answers the new version, and
  // merges whatever reached the note meanwhile instead of writing over it.
  auto write = [&](const reconcile::Opened& now) -> base::Result<void> {
    TAVRY_ASSIGN_OR_RETURN(BodyChange change, make(now.body, now.version));
    w.before = now.version;
    w.sanitized = change.counts;
    // An edit that leaves the text as it was pushes nothing, so the version stays equal to before
    // and no new one is made for it.
    if (change.body == now.body) {
      w.version = now.version;
      w.unchanged = true;
      return base::Ok();
    }
    // The editor turn is ours already.
    TAVRY_ASSIGN_OR_RETURN(reconcile::Pushed pushed,
                           c.live().PushEditInTurn(now.handle, now.version, change.body));
    w.version = std::move(pushed.version);
    return base::Ok();
  };
  TAVRY_RETURN_IF_ERROR(WriteAs(
      c, path, [&] { return WithOpened(c, path, write); }, caller));
  return w;
}

// Runs write under the caller's provenance and then tells the shell. A failed write returns before
// the notice, so windows do not reload for a change that was not made.
base::Result<void> App::WriteAs(reconcile::Coordinator& c, const std::string& path,
                                const std::function<base::Result<void>()>& write,
                                const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(c.edits().WithProvenanceAt(path, write, caller.Provenance()));
  sh_.NotifyOwnWrite(path, false);
  return base::Ok();
}

base::Result<Versioned> App::ReadNoteAt(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("ReadNoteAt", Subject::Note(path), caller));
  if (reconcile::Coordinator* c = sh_.StoreCoordinator()) return NoteSnapshot(*c, path);
  // The caller's right was checked above, so the read itself runs as the UI. There is no version
  // to give here, and EditNote refuses an empty one.
  TAVRY_ASSIGN_OR_RETURN(std::string body, ReadNote(path, UICaller()));
  return Versioned{std::move(body), ""};
}

base::Result<Written> App::EditNote(std::string_view reference, std::string_view version,
                                    const std::vector<Edit>& edits, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentBody("EditNote", reference, caller));
  if (edits.empty()) return ErrNoReplacements;
  return Rewrite(
      *note.first, note.second,
      [&](const std::string& body, const std::string& current) -> base::Result<BodyChange> {
        // An empty version counts as stale too. The error carries the current version and body, so
        // an agent that has not read the note can retry from the answer alone.
        if (version.empty() || version != current) return StaleError::Make(current, body);
        return ApplyEdits(body, edits);
      },
      caller);
}

namespace {

// The checked properties as front-matter entries, with what the cleaner took from their values.
base::Result<std::pair<frontmatter::Block, Sanitized>> PropsBlock(
    const std::vector<Property>& properties) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<Property> kept, CreateProps(properties));
  frontmatter::Block block;
  Sanitized counts;
  for (const Property& property : kept) {
    auto typed = PropertyValue(property.value);
    if (!typed.ok()) {
      // Puts the key before the reason, as in "due: ...", and wraps the cause so that callers can
      // still match on it.
      return base::Error::WrapText(property.key + ": " + typed.error().Text(), typed.error());
    }
    counts = counts.Add(typed->second);
    frontmatter::Entry entry;
    entry.key = property.key;
    entry.value = std::move(typed->first);
    block = block.Set(std::move(entry));
  }
  return std::pair{std::move(block), counts};
}

}  // namespace

base::Result<Written> App::CreateNote(std::string_view folder, std::string_view title,
                                      std::string_view body, const Caller& caller,
                                      const std::vector<Property>& properties) const {
  // Trimmed first, so the rights check, the templates check and the name lookup all see one form:
  // "/Shared/" is "Shared".
  folder = TrimSlashes(folder);
  TAVRY_RETURN_IF_ERROR(Check("CreateNote", Subject::Folder(folder), caller));
  // The properties are typed before the note is made, so a bad one leaves no half-finished note
  // behind.
  TAVRY_ASSIGN_OR_RETURN(auto props, PropsBlock(properties));
  if (Protected(folder, caller)) return ErrTemplatesFolder;
  // Cleaning can empty a title that trimming did not: a lone zero-width space survives TrimSpace,
  // is then removed, and the title is refused as missing.
  const std::string clean_title = SanitizeAgentText(base::TrimSpace(title)).first;
  if (base::TrimSpace(clean_title).empty()) return ErrNeedsTitle;
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  if (c == nullptr) return ErrNoHistoryLayer;
  if (auto [taken_path, taken] = v->notes().NotePathFor(folder, clean_title); taken) {
    // An agent that may not read the note in the way learns that the name is taken, but gets
    // neither its path nor its id.
    if (!Readable(Subject::Note(taken_path), caller)) return ExistsError::Make("", "");
    return ExistsError::Make(taken_path, NoteIDText(*c, taken_path));
  }
  Written w;
  TAVRY_RETURN_IF_ERROR(
      c->edits().WithProvenanceCreating(caller.Provenance(), [&]() -> base::Result<void> {
        // Runs as the UI because the agent's right to the folder was checked above; the provenance
        // around it still names the agent.
        TAVRY_ASSIGN_OR_RETURN(NewNote made, CreateIn("CreateNoteIn", folder, clean_title, false,
                                                      UICaller(), props.first));
        w.path = made.path;
        w.created = true;
        w.sanitized = props.second;
        // A blank body leaves the note as CreateIn made it, properties included.
        if (base::TrimSpace(body).empty()) return base::Ok();
        auto [text, counts] = SanitizeAgentText(body);
        w.sanitized = w.sanitized.Add(counts);
        // The note gets its title as a heading unless the body brings one. For the title "Ideas",
        // "one line" becomes "# Ideas\n\none line", while "\n\n# Own title" is kept as given.
        if (!TrimLeadingNewlines(text).starts_with("# ")) {
          text = "# " + clean_title + "\n\n" + std::string(TrimLeadingNewlines(text));
        }
        return c->edits().SetNoteBody(w.path, text);
      }));
  w.id = NoteIDText(*c, w.path);
  // Creating answers no version, so the note is opened once more to learn the one the agent can
  // edit from.
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(*c, w.path));
  w.version = std::move(now.version);
  return w;
}

base::Result<Written> App::CommentOn(std::string_view reference, std::string_view thread,
                                     std::string_view quote, std::string_view text,
                                     const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentNote("CommentOn", reference, caller));
  reconcile::Coordinator& c = *note.first;
  // Named, not bound, so that the lambdas below may capture them.
  const std::pair<std::string, Sanitized> cleaned = SanitizeAgentText(text);
  const std::string& clean = cleaned.first;
  const Sanitized counts = cleaned.second;
  if (base::TrimSpace(clean).empty()) return ErrCommentNeedsText;
  Written w;
  w.path = note.second;
  w.id = NoteIDText(c, w.path);
  w.sanitized = counts;
  w.kind = "comment";
  auto comment = [&](const reconcile::Opened& opened) -> base::Result<void> {
    // A thread takes precedence over a quote, which is then ignored. With neither, the comment is
    // on the whole note.
    if (!thread.empty()) {
      TAVRY_RETURN_IF_ERROR(c.comments().ReplyThread(opened.handle, thread, clean));
      w.thread = std::string(thread);
      return base::Ok();
    }
    if (quote.empty()) {
      TAVRY_ASSIGN_OR_RETURN(w.thread, c.comments().AddNoteThread(opened.handle, clean));
      return base::Ok();
    }
    // Fails when the quote is missing from the body or found twice. The range counts characters of
    // this opened body, so its version is passed along with it.
    TAVRY_ASSIGN_OR_RETURN(auto range, RunesOf(opened.body, quote));
    TAVRY_ASSIGN_OR_RETURN(w.thread, c.comments().AddThread(opened.handle, opened.version,
                                                            range.first, range.second, clean));
    return base::Ok();
  };
  TAVRY_RETURN_IF_ERROR(WriteAs(
      c, w.path, [&] { return WithOpened(c, w.path, comment); }, caller));
  return w;
}

}  // namespace tavry::app
