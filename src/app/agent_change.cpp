// The agent writes that append, retitle, move, trash and link: each through the gate of the
// other agent writes and under the agent's provenance.
#include "app/agent_steps.h"
#include "app/app.h"
#include "base/log.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::app {

// Appends cleaned text to a note, under a heading when one is given. AgentBody resolves and gates
// the note first, and Rewrite does the writing, so this method only prepares the text and says how
// the body changes.
base::Result<Written> App::AppendToNote(std::string_view reference, std::string_view heading,
                                        std::string_view text, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentBody("AppendToNote", reference, caller));
  // Named, not bound, so that the lambdas below may capture them.
  const std::pair<std::string, Sanitized> cleaned = SanitizeAgentText(CutTrailingNewlines(text));
  const std::string& clean = cleaned.first;
  const Sanitized counts = cleaned.second;
  // Emptiness is tested after cleaning, since text made only of characters the cleaning removes
  // becomes empty there and not before.
  if (base::TrimSpace(clean).empty()) return ErrNothingToAppend;
  // Only the counts of the text reach the caller; those of the heading are dropped here.
  const std::string under = SanitizeAgentText(base::TrimSpace(heading)).first;
  // The new body is computed in the callback from the body Rewrite hands over, so nothing read
  // earlier in this method can go into it.
  return Rewrite(
      *note.first, note.second,
      [&](const std::string& body, const std::string&) -> base::Result<BodyChange> {
        return BodyChange{AppendUnder(body, under, clean), counts};
      },
      caller);
}

// Changes the title in two places, the body and the file name. The body is written first and the
// rename follows; when the rename fails, the old body is put back. Both steps run in one
// provenance callback.
base::Result<Written> App::RetitleNote(std::string_view reference, std::string_view title,
                                       const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentBody("RetitleNote", reference, caller));
  reconcile::Coordinator& c = *note.first;
  const std::string& path = note.second;
  const std::string clean = SanitizeAgentText(base::TrimSpace(title)).first;
  if (base::TrimSpace(clean).empty()) return ErrNeedsTitle;
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  // A name held by the note itself is no conflict: retitling Shared/Plan.md to "Plan" finds its
  // own path taken and goes on, so the title in the body can still be brought in line with the
  // file name.
  if (auto [taken_path, taken] = v->notes().NotePathFor(ParentFolder(path), clean);
      taken && taken_path != path) {
    return ExistsError::Make(taken_path, "");
  }
  Written w;
  w.path = path;
  w.id = NoteIDText(c, path);
  w.from = path;
  TAVRY_RETURN_IF_ERROR(c.edits().WithProvenanceAt(
      path,
      [&]() -> base::Result<void> {
        TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(c, path));
        w.before = now.version;
        const std::string body = Retitled(now.body, clean);
        // Remembers whether the body was written at all, so that a failed rename restores only
        // what this call changed.
        const bool titled = body != now.body;
        if (titled) TAVRY_RETURN_IF_ERROR(c.edits().SetNoteBody(path, body));
        auto renamed = RenameNote(path, clean, caller);
        if (!renamed.ok()) {
          // A title line over a file of the old name would tell two stories about the note.
          if (titled) {
            if (auto back = c.edits().SetNoteBody(path, now.body); !back.ok()) {
              // A failed restore is only logged, because the caller needs the rename error, which
              // is the reason the operation stopped.
              base::Logf("[sync] putting back the title of {}: {}", path, back.error().Text());
            }
          }
          return renamed.error();
        }
        w.path = *std::move(renamed);
        // The snapshot is taken at the new path, as the rename has already moved the note away
        // from the old one.
        TAVRY_ASSIGN_OR_RETURN(Versioned after, NoteSnapshot(c, w.path));
        w.version = std::move(after.version);
        return base::Ok();
      },
      caller.Provenance()));
  sh_.NotifyOwnWrite(w.path, false);
  return w;
}

// Moves a note to another folder, keeping the old path in `from`. Neither `before` nor `version`
// is filled in, since no text is changed here.
base::Result<Written> App::MoveNote(std::string_view reference, std::string_view folder,
                                    const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentNote("MoveNote", reference, caller));
  reconcile::Coordinator& c = *note.first;
  const std::string target(TrimSlashes(folder));
  // Both ends are checked, so a protected note can't be moved out and no note can be moved into a
  // protected folder.
  if (Protected(note.second, caller) || Protected(target, caller)) return ErrTemplatesFolder;
  Written w;
  w.id = NoteIDText(c, note.second);
  w.from = note.second;
  TAVRY_RETURN_IF_ERROR(c.edits().WithProvenanceAt(
      note.second,
      [&]() -> base::Result<void> {
        TAVRY_ASSIGN_OR_RETURN(w.path, Move(note.second, target, caller));
        return base::Ok();
      },
      caller.Provenance()));
  return w;
}

// Moves a note to the trash. The returned path is the one the note had before, and the kind
// "trash" tells the caller that it is no longer there.
base::Result<Written> App::TrashNote(std::string_view reference, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentNote("TrashNote", reference, caller));
  if (Protected(note.second, caller)) return ErrTemplatesFolder;
  reconcile::Coordinator& c = *note.first;
  Written w;
  w.path = note.second;
  w.id = NoteIDText(c, note.second);
  w.kind = "trash";
  TAVRY_RETURN_IF_ERROR(c.edits().WithProvenanceAt(
      note.second, [&] { return MoveToTrash(note.second, caller); }, caller.Provenance()));
  return w;
}

// Adds a labelled link to `target` in the note's body. The target needs its own read check,
// because AgentBody only covers the note being written.
base::Result<Written> App::AddRelatedLink(std::string_view reference, const std::string& target,
                                          std::string_view label, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentBody("AddRelatedLink", reference, caller));
  if (!Readable(Subject::Note(target), caller)) return ErrNoSuchNote;
  std::string_view name = base::TrimSpace(label);
  // One trailing colon is dropped and the rest trimmed again: " Source : " becomes "Source :",
  // then "Source ", then "Source". A label of ":" ends up empty and falls back to "Related".
  if (name.ends_with(':')) name.remove_suffix(1);
  name = base::TrimSpace(name);
  const std::string line_label = name.empty() ? "Related" : std::string(name);
  const std::string link = "[[" + vault::MentionLinkTarget(target) + "]]";
  return Rewrite(
      *note.first, note.second,
      [&](const std::string& body, const std::string&) -> base::Result<BodyChange> {
        return BodyChange{WithRelatedLine(body, line_label, link), {}};
      },
      caller);
}

}  // namespace tavry::app
