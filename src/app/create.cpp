// Creating notes and whiteboards in a folder: plainly from a title, or from a template of the
// templates folder, and the template a folder gives its new notes by default.
#include "app/agent_steps.h"
#include "app/app.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "canvas/board_text.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "notetemplate/board.h"
#include "notetemplate/notetemplate.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/template_records.h"

namespace tavry::app {
namespace {

// The title of a planned note: its first line, less a leading "# ", trimmed.
std::string PlannedTitle(std::string_view text) {
  // With no newline, find gives npos and substr takes the whole text. "# Plan\nBody" gives "Plan".
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.starts_with("# ")) line.remove_prefix(2);
  return std::string(base::TrimSpace(line));
}

// A title of blanks alone counts as none.
bool Titled(std::string_view title) { return !base::TrimSpace(title).empty(); }

}  // namespace

// The id is looked up on every use, so a template is followed when its note moves. An id whose
// note is gone, or is no longer a template, gives false and an empty path, and callers go on as if
// none were set.
std::pair<std::string, bool> ResolveTemplate(const vault::Vault& v,
                                             reconcile::Coordinator* coordinator,
                                             std::string_view template_id) {
  if (template_id.empty() || coordinator == nullptr) return {"", false};
  std::optional<std::string> path = coordinator->notes().PathForID(std::string(template_id));
  if (!path || !v.templates().IsTemplate(*path)) return {"", false};
  return {*std::move(path), true};
}

// Walks from the folder up to the top of the vault, and the nearest folder with a setting for this
// kind decides. If "A/B" has none and "A" has one, a note in "A/B" gets the template of "A"; the
// vault's default comes last. An empty result means a plain note.
std::string DefaultTemplateFor(const vault::Vault& v, reconcile::Coordinator* coordinator,
                               std::string_view folder, std::string_view kind) {
  if (coordinator == nullptr) return "";
  folder = TrimSlashes(folder);
  const std::string templates = v.templates().TemplatesFolder();
  // Notes made among the templates get no template themselves. The slash test keeps a sibling such
  // as "Templates2" out of the rule, and because equality is tested first, the remainder has at
  // least one character to index.
  if (!templates.empty() && (folder == templates || (folder.starts_with(templates) &&
                                                     folder.substr(templates.size())[0] == '/'))) {
    return "";
  }
  const bool board = kind == "whiteboard";
  const reconcile::TemplateSettings settings = coordinator->templates().CurrentTemplateSettings();
  while (!folder.empty() && folder != ".") {
    auto it = settings.folders.find(coordinator->folders().FolderIDAt(folder));
    if (it != settings.folders.end() && (board ? it->second.whiteboard_set : it->second.note_set)) {
      const std::string& id = board ? it->second.whiteboard : it->second.note;
      // A setting that is present but empty means "no template here" and ends the search. An id
      // that no longer resolves does not: the walk goes on to the parent folder.
      if (id.empty()) return "";
      if (auto [path, found] = ResolveTemplate(v, coordinator, id); found) return path;
    }
    folder = ParentFolder(folder);
  }
  return ResolveTemplate(v, coordinator,
                         board ? settings.default_whiteboard : settings.default_note)
      .first;
}

// With a coordinator, head and body are handed over separately and it creates the note. Without
// one they are joined, head first, and written straight to the file, and the shell is then told
// that the write was the program's own. An error from StructuralCoordinator stops the creation
// before anything is written.
base::Result<void> PutNewNoteWithHead(Shell& shell, vault::Vault& v, const std::string& path,
                                      std::string_view head, std::string_view body) {
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * c, shell.StructuralCoordinator());
  if (c != nullptr) return c->edits().CreateNoteWithHead(path, head, body);
  std::string text(head);
  text += body;
  TAVRY_RETURN_IF_ERROR(v.notes().WriteNote(path, text));
  shell.NotifyOwnWrite(path, false);
  return base::Ok();
}

base::Result<NewNote> App::CreateNoteIn(std::string_view folder, std::string_view title,
                                        const Caller& caller) const {
  return CreateIn("CreateNoteIn", folder, title, false, caller);
}

base::Result<NewNote> App::CreateWhiteboardIn(std::string_view folder, std::string_view title,
                                              const Caller& caller) const {
  return CreateIn("CreateWhiteboardIn", folder, title, true, caller);
}

base::Result<NewNote> App::CreateFromTemplate(std::string_view folder, std::string_view title,
                                              const std::string& template_path,
                                              const Caller& caller) const {
  // FromTemplate does not check the caller's right to the folder, so each path into it must do so
  // first, as here and in CreateIn.
  TAVRY_RETURN_IF_ERROR(Check("CreateFromTemplate", Subject::Folder(folder), caller));
  return FromTemplate(folder, title, template_path);
}

// The name of the operation is passed in so that the check uses the entry of the public method
// that was called. A default template, when one resolves, takes over the whole creation.
base::Result<NewNote> App::CreateIn(std::string_view op, std::string_view folder,
                                    std::string_view title, bool whiteboard, const Caller& caller,
                                    const frontmatter::Block& extra) const {
  TAVRY_RETURN_IF_ERROR(Check(op, Subject::Folder(folder), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  const std::string tmpl = DefaultTemplateFor(*v, c, folder, whiteboard ? "whiteboard" : "note");
  if (!tmpl.empty()) return FromTemplate(folder, title, tmpl, extra);
  auto [path, text] =
      whiteboard ? v->notes().PlanWhiteboard(folder, title) : v->notes().PlanNote(folder, title);
  // Extra properties go only into a note's head; a whiteboard is created without them.
  const std::string head = extra.Empty() || whiteboard ? std::string() : extra.Emit("");
  TAVRY_RETURN_IF_ERROR(PutNewNoteWithHead(sh_, *v, path, head, text));
  NewNote made;
  made.path = std::move(path);
  made.titled = Titled(title);
  return made;
}

base::Result<NewNote> App::FromTemplate(std::string_view folder, std::string_view title,
                                        const std::string& template_path,
                                        const frontmatter::Block& extra) const {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  if (!v->templates().IsTemplate(template_path)) return ErrNotATemplate;
  // The template is read as the user interface, so the caller's own grant need not cover the
  // templates folder.
  TAVRY_ASSIGN_OR_RETURN(const std::string text, ReadNote(template_path, UICaller()));
  const notetemplate::Context context = sh_.TemplateContext(folder);
  NewNote made;
  made.template_path = template_path;
  if (notefile::IsWhiteboard(template_path)) {
    const std::string decided = notetemplate::TitleFor(text, title, context);
    // The path is planned before the text is expanded, because the expansion needs the final
    // title, which is read back from the planned text and not taken from `decided`.
    auto [path, planned] = v->notes().PlanWhiteboard(folder, decided);
    TAVRY_ASSIGN_OR_RETURN(
        const std::string board,
        notetemplate::Board(text, canvas::ExtractTitle(planned), template_path, path, context));
    TAVRY_RETURN_IF_ERROR(PutNewNoteWithHead(sh_, *v, path, "", board));
    made.path = std::move(path);
    made.titled = !decided.empty();
    return made;
  }
  // The template's front matter becomes the new note's head; its title and body the note's text.
  const frontmatter::SplitResult split = frontmatter::Split(text);
  // The title is worked out from the body alone, so front matter is not mistaken for the
  // template's first line.
  const std::string decided = notetemplate::TitleFor(split.body, title, context);
  auto [path, planned] = v->notes().PlanNote(folder, decided);
  const std::string planned_title = PlannedTitle(planned);
  const notetemplate::Expansion body = notetemplate::NewNote(split.body, planned_title, context);
  const std::string head = TemplateHead(split.block, planned_title, context, extra);
  TAVRY_RETURN_IF_ERROR(PutNewNoteWithHead(sh_, *v, path, head, body.text));
  made.path = std::move(path);
  // The expansion gives the cursor as a byte offset, or a negative number for none; the caller
  // gets a count of code points. In "éa" a cursor at byte 3 becomes 2, as "é" takes two bytes in
  // UTF-8.
  if (body.cursor >= 0) {
    made.cursor = static_cast<int64_t>(
        base::RuneCount(std::string_view(body.text).substr(0, static_cast<size_t>(body.cursor))));
  }
  // Tells whether a title came from the caller or the template, so a name supplied only by the
  // planner does not count.
  made.titled = !decided.empty();
  return made;
}

// Builds the head from the template's properties, expanded for this note, with `extra` set last
// over them. Without a coordinator, or with nothing to write, the head is empty.
std::string App::TemplateHead(const frontmatter::Block& block, std::string_view title,
                              const notetemplate::Context& context,
                              const frontmatter::Block& extra) const {
  if (sh_.StoreCoordinator() == nullptr || (!block.present() && extra.Empty())) return "";
  frontmatter::Block props =
      block.present() ? notetemplate::Props(block, title, context) : frontmatter::Block();
  for (frontmatter::Entry& entry : extra.Entries()) props = props.Set(std::move(entry));
  if (props.Empty()) return "";
  return props.Emit("");
}

}  // namespace tavry::app
