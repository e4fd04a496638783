// The operations layer: every note operation of the user interface and of agents on one open
// vault. An App stands for that vault for the length of one call; each operation takes the Caller
// who asks and passes Check under its own name before it touches anything.
//
//   App app(shell);
//   TAVRY_ASSIGN_OR_RETURN(auto tree, app.List(caller));       // pruned to what an agent may read
//   TAVRY_ASSIGN_OR_RETURN(auto path, app.RenameNote("Plan.md", "Roadmap", UICaller()));
//
// The role a caller holds at a subject is the lowest of the member's role there, the role the
// agent's grant gives there and the vault's agent ceiling there; the user interface holds the
// member's role alone. Every refusal is ErrNotPermitted (base::Is), whatever its reason.
//
// Thread safety: an App and its Caller belong to one call; any number of calls may run at once,
// each with its own App. The operation table is shared read-only.
#ifndef TAVRY_APP_APP_H_
#define TAVRY_APP_APP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent.h"
#include "app/agent_text.h"
#include "app/agent_values.h"
#include "app/app_suggestions.h"
#include "app/assistant.h"
#include "app/caller.h"
#include "app/rights.h"
#include "app/shell.h"
#include "app/suggestion_store.h"
#include "app/thread_view.h"
#include "base/result.h"
#include "frontmatter/block.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/engine/revert.h"
#include "reconcile/engine/threads/thread_errors.h"
#include "vault/vault.h"
#include "views/result.h"
#include "vsync/docstore/docstore.h"

namespace tavry::app {

inline const base::Error ErrNotPermitted = base::Error::New("app: not permitted");
// The refusal of the person's own window when no member of the vault certified them.
inline const base::Error ErrNotAMember = base::Error::WrapText(
    "app: not permitted: this vault does not list you as a member. It was made under another "
    "identity than this device's, or your invitation has not arrived yet: ask one of its owners "
    "to invite you",
    ErrNotPermitted);
inline const base::Error ErrGrantExpired = base::Error::New("app: the grant has expired");
inline const base::Error ErrNoLiveDocument = base::Error::New("no live document for this editor");
// What suggestions answer while the vault keeps none.
inline const base::Error ErrCommentsNotAvailable = base::Error::New("not available");
inline const base::Error ErrNotATemplate =
    base::Error::New("that note is not in the templates folder");

// What a check is about: a folder or note by its vault path, an editor handle, or nothing (the
// whole vault, whose results are filtered note by note afterwards).
enum class SubjectKind { kNone, kFolder, kNote, kHandle };
struct Subject {
  SubjectKind kind = SubjectKind::kNone;
  std::string_view value;
  static Subject None() { return {}; }
  static Subject Folder(std::string_view path) { return {SubjectKind::kFolder, path}; }
  static Subject Note(std::string_view path) { return {SubjectKind::kNote, path}; }
  static Subject Handle(std::string_view handle) { return {SubjectKind::kHandle, handle}; }
};

// A path with a note extension (".md", ".svg", any case) is a note subject, any other a folder.
Subject SubjectOf(std::string_view path);

// A member of the vault as the history names its authors.
struct MemberInfo {
  std::string id;  // 32 lower-case hex digits
  std::string name;
  bool self = false;  // the person using this device
};

// A note's saved versions, oldest first, and the members who may have made them.
struct HistoryView {
  std::vector<vsync::Version> versions;
  std::vector<MemberInfo> members;
};

inline const base::Error& ErrAlreadyDecided = reconcile::ErrAlreadyDecided;
inline const base::Error& ErrSuggestionConflict = reconcile::ErrSuggestionConflict;
inline const base::Error& ErrMovedPast = reconcile::ErrPassageMovedPast;
inline const base::Error& ErrSuggestionBaseGone = reconcile::ErrVersionGone;
inline const base::Error& ErrNotTheAuthor = reconcile::ErrNotCommentAuthor;
inline const base::Error ErrNoSuchSuggestion = base::Error::New("no such suggestion on that note");
inline const base::Error ErrNothingProposed =
    base::Error::New("give the replacements, or the whole new text");
inline const base::Error ErrBatchTooLarge =
    base::Error::New("a batch is reviewed at most 200 suggestions at a time");
inline const base::Error ErrAskAQuestion = base::Error::New("ask a question");
inline const base::Error ErrNoAssistant = base::Error::New(
    "this device has no model set up to answer questions (Tavry \u2192 Preferences \u2192 "
    "Assistant)");

// A note or whiteboard just created.
struct NewNote {
  std::string path;
  int64_t cursor = -1;        // code-point offset in the new body for the caret; -1 for none
  std::string template_path;  // "" when none was used
  bool titled = false;        // the new note got a title that is not blank
};

class App {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms

  // REQUIRES: `shell` (and `fixed`, when given) outlive the App. `fixed` replaces the
  // coordinator as the source of rights.
  explicit App(Shell& shell, Clock now = nullptr, const Rights* fixed = nullptr);

  // ---- The role check ----
  // The gate of every operation: ErrNotPermitted, ErrGrantExpired, ErrStillOpening for an agent
  // while the vault has no coordinator, or the engine's error for an unknown editor handle.
  base::Result<void> Check(std::string_view op, Subject subject, const Caller& caller) const;
  // Whether the caller holds any role at the subject; always for the user interface.
  bool Readable(Subject subject, const Caller& caller) const;
  // The role in effect, "" for none; the errors of Check other than ErrNotPermitted.
  base::Result<std::string> RoleInEffect(Subject subject, const Caller& caller) const;
  // The highest role the caller holds in any folder: "owner" for the user interface, "" for a
  // grant that names no folder.
  base::Result<std::string> BestRole(const Caller& caller) const;
  // The role in effect at the note, after Check under "NoteRole".
  base::Result<std::string> NoteRole(const std::string& path, const Caller& caller) const;

  // ---- Reads; an agent's results name only what it may read, in the vault's order ----
  // The user interface gets the vault's shared tree; an agent a pruned copy.
  base::Result<vault::NodeTree> List(const Caller& caller) const;
  base::Result<std::string> ReadNote(const std::string& path, const Caller& caller) const;
  base::Result<std::vector<vault::SearchResult>> Search(std::string_view query,
                                                        const Caller& caller) const;
  base::Result<std::vector<vault::BacklinkSource>> Backlinks(const std::string& path,
                                                             const Caller& caller) const;
  // Empty without a history layer.
  base::Result<std::vector<std::string>> LinksFrom(const std::string& path,
                                                   const Caller& caller) const;
  // The `count` newest (all for 0 or less), then filtered: an agent may get fewer.
  base::Result<std::vector<vault::RecentChange>> RecentChanges(int count,
                                                               const Caller& caller) const;
  base::Result<views::ViewResult> RunView(std::string_view query, int page,
                                          const Caller& caller) const;
  base::Result<std::vector<vaultsearch::NoteTaskGroup>> Tasks(const Caller& caller) const;
  // Empty lists while the vault has no coordinator.
  base::Result<HistoryView> NoteHistory(const std::string& path, const Caller& caller) const;

  // An empty handle: an empty view, with no check. Without a coordinator: an empty view. The
  // suggestion thread `check` is checked against the note now even past the view's budget.
  base::Result<ThreadsView> NoteThreads(const std::string& handle, const Caller& caller,
                                        std::string_view check = "") const;

  // ---- Editing one open note (the user interface only) ----
  // The handle, body and version of the note's live document; without a history layer the file
  // text with an empty handle and version.
  base::Result<reconcile::Opened> OpenDoc(const std::string& path, const Caller& caller) const;
  // The editor's whole text, edited from `version`; with a caret (anchor and head not negative)
  // reported as presence. ErrNoLiveDocument for an empty handle, before any check, and when the
  // vault has no coordinator.
  base::Result<reconcile::Pushed> PushEdit(const std::string& handle, std::string_view text,
                                           std::string_view version, int64_t anchor, int64_t head,
                                           const Caller& caller) const;

  // ---- Comment threads of an open note; reconcile::ErrUnknownHandle for an empty handle ----
  // Each answers the thread or comment id (the new one, or the one given).
  base::Result<std::string> AddThread(const std::string& handle, std::string_view version,
                                      int64_t start, int64_t end, std::string_view text,
                                      const Caller& caller) const;
  base::Result<std::string> AddNoteThread(const std::string& handle, std::string_view text,
                                          const Caller& caller) const;
  base::Result<std::string> AddElementThread(const std::string& handle, std::string_view element,
                                             std::string_view text, const Caller& caller) const;
  base::Result<std::string> ReplyThread(const std::string& handle, std::string_view thread,
                                        std::string_view text, const Caller& caller) const;
  base::Result<std::string> EditComment(const std::string& handle, std::string_view thread,
                                        std::string_view comment, std::string_view text,
                                        const Caller& caller) const;
  base::Result<std::string> DeleteComment(const std::string& handle, std::string_view thread,
                                          std::string_view comment, const Caller& caller) const;
  base::Result<std::string> SetThreadResolved(const std::string& handle, std::string_view thread,
                                              bool resolved, const Caller& caller) const;
  base::Result<std::string> SetReaction(const std::string& handle, std::string_view thread,
                                        std::string_view comment, std::string_view reaction,
                                        const Caller& caller, bool on) const;
  base::Result<std::string> ReattachThread(const std::string& handle, std::string_view version,
                                           std::string_view thread, int64_t start, int64_t end,
                                           const Caller& caller) const;

  // ---- Creating notes ----
  // A plain note or whiteboard, or one from the folder's template when it has one.
  base::Result<NewNote> CreateNoteIn(std::string_view folder, std::string_view title,
                                     const Caller& caller) const;
  base::Result<NewNote> CreateWhiteboardIn(std::string_view folder, std::string_view title,
                                           const Caller& caller) const;
  // ErrNotATemplate for a path outside the templates folder; the template's read error.
  base::Result<NewNote> CreateFromTemplate(std::string_view folder, std::string_view title,
                                           const std::string& template_path,
                                           const Caller& caller) const;

  // ---- Renaming, moving and trashing ----
  // The new path (the old one when the name is its own). "a note named %q already exists".
  base::Result<std::string> RenameNote(const std::string& path, std::string_view new_name,
                                       const Caller& caller) const;
  // A note or folder into `target` (a writer is needed at both ends); the new path.
  base::Result<std::string> Move(const std::string& path, const std::string& target,
                                 const Caller& caller) const;
  // Returns once the files are in the trash; attachments no note uses any more are released on
  // a task of the vault's own.
  base::Result<void> MoveToTrash(const std::string& path, const Caller& caller) const;
  // Brings the trashed note back to its folder, which takes the right to edit there; the path
  // it got. reconcile::ErrNotTrashed for a note the trash does not hold, also without a
  // coordinator.
  base::Result<std::string> RestoreNote(const vsync::NoteID& note, const Caller& caller) const;

  // ---- Agent reads: notes named loosely, their facts, the graph around them ----
  // The path of the note the reference names (its id, its path with or without ".md" or a
  // leading "/"), when the caller may read it; else ErrNoSuchNote, also without a coordinator.
  base::Result<std::string> ResolveNote(std::string_view reference, const Caller& caller) const;
  // Path and title alone without a coordinator.
  base::Result<NoteInfo> NoteFacts(const std::string& path, const Caller& caller) const;
  // Empty without a coordinator or graph. Neighbours answer the note's own links first, every
  // backlink before the rest. "path needs the other note", "no chain of links joins the two
  // notes", "no graph mode %q (neighbors, path, cocited, possible)".
  base::Result<GraphEdges> NoteGraph(const std::string& path, const GraphAsk& ask,
                                     const Caller& caller) const;
  // The readable notes changed after `since` (Unix ms), newest first, at most `count` (1 to 50,
  // else 50).
  base::Result<std::vector<NoteInfo>> ChangesSince(int64_t since, int count,
                                                   const Caller& caller) const;

  // The note's front matter as JSON-ready values by key, without "id"; an opaque entry as the
  // text after its first ":". None for a note without entries, and without a coordinator.
  base::Result<std::optional<std::map<std::string, JsonReady>>> NoteProperties(
      const std::string& path, const Caller& caller) const;

  // One property of the note an agent names, under its provenance: `value` typed as
  // PropertyValue types it. ErrProperty for a key frontmatter::KeyOK refuses and for a bad value;
  // the templates folder refused. Setting the value it
  // holds, or removing a key the note lacks, answers unchanged.
  base::Result<Written> SetProperty(std::string_view reference, std::string_view key,
                                    const nlohmann::json& value, const Caller& caller) const;
  // ErrProperty for "" and "id", however spaced.
  base::Result<Written> RemoveProperty(std::string_view reference, std::string_view key,
                                       const Caller& caller) const;

  // ---- Agent writes: each answers what it wrote; agents never write plain files
  // (ErrNoHistoryLayer) nor into the templates folder (ErrTemplatesFolder), nor Markdown into a
  // whiteboard (ErrWhiteboardBody). A note reference is an id or a path, as ResolveNote takes.
  // The changes an agent makes carry its client and run, and hold the note's editor turn from
  // the read to the write.
  // The body and version; without a coordinator the file's text and an empty version.
  base::Result<Versioned> ReadNoteAt(const std::string& path, const Caller& caller) const;
  // A note titled `title` in `folder`, with the folder's template like one made in a window,
  // then `body` ("# title" put first unless it begins with a "# " line) and `properties`.
  // ExistsError when the name is taken (naming it only when the caller may read it),
  // ErrNeedsTitle, a property's "key: " and its error.
  base::Result<Written> CreateNote(std::string_view folder, std::string_view title,
                                   std::string_view body, const Caller& caller,
                                   const std::vector<Property>& properties = {}) const;
  // The replacements applied to the note at `version`: StaleError (with the current version and
  // body) for any other version, the empty one included; ErrNoReplacements; ApplyEdits' errors.
  base::Result<Written> EditNote(std::string_view reference, std::string_view version,
                                 const std::vector<Edit>& edits, const Caller& caller) const;
  // A reply to `thread`, else a thread on `quote` (found once in the body), else on the whole
  // note. ErrCommentNeedsText, RunesOf's errors, the comment threads' own.
  base::Result<Written> CommentOn(std::string_view reference, std::string_view thread,
                                  std::string_view quote, std::string_view text,
                                  const Caller& caller) const;
  // The text at the end of the section under `heading`, or at the end; unchanged when the
  // section already holds its lines. ErrNothingToAppend.
  base::Result<Written> AppendToNote(std::string_view reference, std::string_view heading,
                                     std::string_view text, const Caller& caller) const;
  // The title line, then the file's name; ExistsError for a name held by another note. When the
  // rename fails the old title line is put back.
  base::Result<Written> RetitleNote(std::string_view reference, std::string_view title,
                                    const Caller& caller) const;
  base::Result<Written> MoveNote(std::string_view reference, std::string_view folder,
                                 const Caller& caller) const;
  base::Result<Written> TrashNote(std::string_view reference, const Caller& caller) const;
  // A link to the note at `target` on the last line "label: " ("Related" when empty).
  base::Result<Written> AddRelatedLink(std::string_view reference, const std::string& target,
                                       std::string_view label, const Caller& caller) const;

  // ---- Suggestions (app/app_suggestions.h) ----
  AppSuggestions suggestions() const { return AppSuggestions(*this); }

  // ---- Across many notes ----
  // ErrAskAQuestion for a blank question; ErrNoAssistant without a model.
  base::Result<Answer> Ask(std::string_view question, const Caller& caller) const;

 private:
  friend class AppSuggestions;

  // A body write's new body from the current body and version.
  using BodyFn =
      std::function<base::Result<BodyChange>(const std::string& body, const std::string& version)>;
  // The note an agent names, resolved and checked under `op`, and the coordinator to write
  // through.
  base::Result<std::pair<reconcile::Coordinator*, std::string>> AgentNote(
      std::string_view op, std::string_view reference, const Caller& caller) const;
  // AgentNote refusing the templates folder and whiteboards.
  base::Result<std::pair<reconcile::Coordinator*, std::string>> AgentBody(
      std::string_view op, std::string_view reference, const Caller& caller) const;
  // Whether the path lies in the templates folder, for any caller but the user interface.
  bool Protected(std::string_view path, const Caller& caller) const;
  // One property edit of the note at `path`: whether it changed the note; what the cleaner took
  // from the value goes into the counts.
  using PropEdit = std::function<base::Result<bool>(reconcile::Coordinator&,
                                                    const std::string& path, Sanitized& counts)>;
  // The edit made under the caller's provenance, between two reads of the note's version.
  base::Result<Written> PropWrite(std::string_view op, std::string_view reference,
                                  const PropEdit& edit, const Caller& caller) const;
  // `write` of the caller's to the note at `path`, under the caller's provenance; once it is made
  // the windows showing the note are told, as the file watcher tells them of other programs'.
  base::Result<void> WriteAs(reconcile::Coordinator& c, const std::string& path,
                             const std::function<base::Result<void>()>& write,
                             const Caller& caller) const;
  // Reads, makes the new body and writes it, under the caller's provenance.
  base::Result<Written> Rewrite(reconcile::Coordinator& c, const std::string& path,
                                const BodyFn& make, const Caller& caller) const;

  // The gate of the thread operations: the handle, the check, the coordinator, then `call`.
  base::Result<std::string> Comment(
      std::string_view op, const std::string& handle,
      const std::function<base::Result<std::string>(reconcile::Coordinator&)>& call,
      const Caller& caller) const;
  bool Expired(const Caller& caller) const;
  // `extra` holds front-matter entries the new note gets beside its template's.
  base::Result<NewNote> CreateIn(std::string_view op, std::string_view folder,
                                 std::string_view title, bool whiteboard, const Caller& caller,
                                 const frontmatter::Block& extra = {}) const;
  base::Result<NewNote> FromTemplate(std::string_view folder, std::string_view title,
                                     const std::string& template_path,
                                     const frontmatter::Block& extra = {}) const;
  // The new note's front matter from the template's block and `extra`; "" without a coordinator
  // or entries.
  std::string TemplateHead(const frontmatter::Block& block, std::string_view title,
                           const notetemplate::Context& context,
                           const frontmatter::Block& extra) const;
  // Keeps the entries an agent may read; the user interface keeps all.
  template <typename T, typename PathOf>
  std::vector<T> Readables(std::vector<T> items, const Caller& caller, PathOf path_of) const;

  Shell& sh_;
  Clock now_;
  const Rights* fixed_;
};

// The template a new note ("note") or whiteboard ("whiteboard") in `folder` gets, "" for none:
// the nearest folder up the chain whose setting for the kind names a template that resolves (an
// empty setting means plain notes there), else the vault's default. Nothing inside the templates
// folder gets a template, nor anything without a coordinator.
std::string DefaultTemplateFor(const vault::Vault& v, reconcile::Coordinator* coordinator,
                               std::string_view folder, std::string_view kind);
// The path of the template note with the id, and whether it is one (it has a path, and that path
// lies in the templates folder).
std::pair<std::string, bool> ResolveTemplate(const vault::Vault& v,
                                             reconcile::Coordinator* coordinator,
                                             std::string_view template_id);
// Writes a new note: through the engine with a coordinator, else as a file, told to the shell.
base::Result<void> PutNewNoteWithHead(Shell& shell, vault::Vault& v, const std::string& path,
                                      std::string_view head, std::string_view body);
// Moves a note or folder on disk with `move`, the links that name what moves retargeted first and
// the folder registry and templates folder following after. A failed move puts back the links it
// rewrote.
base::Result<void> MoveOnDisk(Shell& shell, const std::string& from, const std::string& to,
                              bool folder, const std::function<base::Result<void>()>& move);

}  // namespace tavry::app

#endif  // TAVRY_APP_APP_H_
