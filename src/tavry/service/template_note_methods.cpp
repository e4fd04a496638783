// Notes and whiteboards made from templates, template text inserted into notes and elements into
// whiteboards, previews, and notes saved as templates.
#include "app/app.h"
#include "base/path.h"
#include "base/time_layout.h"
#include "canvas/board_text.h"
#include "canvas/json.h"
#include "canvas/svg.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "notetemplate/board.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "tavry/config/app_config.h"
#include "tavry/config/feature_marks.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "tavry/service/template_methods.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

using appshell::Json;

const base::Error ErrNotANoteTemplate = base::Error::New("not a note template");
const base::Error ErrNotABoardTemplate = base::Error::New("not a whiteboard template");

// Field names here are what the page reads, and both creating methods that call this, Create and
// CreateFromTemplate, answer in this one shape.
Json NewNoteJson(const app::NewNote& n) {
  return Json{
      {"path", n.path}, {"cursor", n.cursor}, {"template", n.template_path}, {"titled", n.titled}};
}

Json TemplateTextJson(const notetemplate::Expansion& e) {
  return Json{{"text", e.text}, {"cursor", e.cursor}};
}

// Cuts at the last slash: "a/b/c.md" gives "a/b", while "c.md", which has no slash, gives "", the
// vault's top level. EnsureTemplatesFolder also uses it on a folder path, where it gives the
// parent.
std::string FolderOf(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

// The template's text as the user interface reads it.
base::Result<std::string> ReadTemplate(VaultService& svc, const HostCall& call,
                                       const std::string& path) {
  // The read goes through the app layer as the UI caller, not straight to the vault, so its errors
  // reach the page through the callers' TAVRY_ASSIGN_OR_RETURN.
  UIShell shell(svc, call);
  return app::App(shell).ReadNote(path, app::UICaller());
}

// Shared body of CreateNoteIn and CreateWhiteboardIn, which differ only in the flag. Argument 0 is
// the folder and argument 1 the title; both are read before the app layer is called, so a bad
// argument creates nothing.
base::Result<Json> Create(const MethodCall& m, bool whiteboard) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 1));
  // The shell gets the call joined with the runtime that resolved the folder path, so that path
  // and the creation refer to the same runtime.
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  app::App a(shell);
  TAVRY_ASSIGN_OR_RETURN(app::NewNote made,
                         whiteboard ? a.CreateWhiteboardIn(folder, title, app::UICaller())
                                    : a.CreateNoteIn(folder, title, app::UICaller()));
  return NewNoteJson(made);
}

base::Result<Json> CreateNoteIn(const MethodCall& m) { return Create(m, false); }
base::Result<Json> CreateWhiteboardIn(const MethodCall& m) { return Create(m, true); }

// Arguments are folder, title and template path, in that order. Whether the third really is a
// template is not tested here; that is left to the app call, whose error is passed on.
base::Result<Json> CreateFromTemplate(const MethodCall& m) {
  MarkUsed("templates");
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string tmpl, PathArg(m, rt, 2));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(app::NewNote made,
                         app::App(shell).CreateFromTemplate(folder, title, tmpl, app::UICaller()));
  return NewNoteJson(made);
}

// Answers the expanded text and cursor for the page to insert; the note itself is not written
// here. The work is in InsertionFor, which is also declared for use outside this table.
base::Result<Json> InsertTemplate(const MethodCall& m) {
  MarkUsed("templates");
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string tmpl, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string note, PathArg(m, rt, 1));
  TAVRY_ASSIGN_OR_RETURN(notetemplate::Expansion e,
                         InsertionFor(m.svc, WithRuntime(m.call, rt), rt, tmpl, note));
  return TemplateTextJson(e);
}

// Expands a template as it would come out in the given folder, without creating a note. The
// context has no date, because a preview belongs to no daily note.
base::Result<Json> PreviewTemplate(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string tmpl, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 1));
  // Tested before the text is read, so this method cannot be used to read an ordinary note.
  if (!rt->v->templates().IsTemplate(tmpl)) return app::ErrNotATemplate;
  const HostCall call = WithRuntime(m.call, rt);
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadTemplate(m.svc, call, tmpl));
  const notetemplate::Context ctx = TemplateContextFor(m.svc, call, folder, std::nullopt);
  if (notefile::IsWhiteboard(tmpl)) {
    // A whiteboard has no text to show, so its preview is the title alone, with cursor -1 in place
    // of a position.
    return TemplateTextJson({notetemplate::TitleFor(text, "", ctx), -1});
  }
  // Only the body is expanded; the template's own front matter stays out of both the title and the
  // preview.
  const std::string body(frontmatter::Split(text).body);
  std::string title = notetemplate::TitleFor(body, "", ctx);
  // A template that yields no title of its own is previewed under the title the vault gives the
  // template file, so the expansion never starts from an empty title unless the vault's is empty
  // too.
  if (title.empty()) title = rt->v->Title(tmpl);
  return TemplateTextJson(notetemplate::NewNote(body, title, ctx));
}

// Gives the elements of a whiteboard template, ready to be placed on the board at the second path.
// Folder and title in the context come from that receiving board, not from the template. Nothing
// is written to the board here.
base::Result<Json> TemplateElements(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string tmpl, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string board_path, PathArg(m, rt, 1));
  if (!rt->v->templates().IsTemplate(tmpl) || !notefile::IsWhiteboard(tmpl))
    return ErrNotABoardTemplate;
  const HostCall call = WithRuntime(m.call, rt);
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadTemplate(m.svc, call, tmpl));
  TAVRY_ASSIGN_OR_RETURN(canvas::Board board, canvas::Parse(text));
  notetemplate::Context ctx = TemplateContextFor(m.svc, call, FolderOf(board_path), std::nullopt);
  // Set after TemplateContextFor, which fills in the folder and date but is not told which board
  // is meant.
  ctx.title = rt->v->Title(board_path);
  return PageJson(notetemplate::Elements(board.elements, ctx, tmpl, board_path));
}

// Creates an untitled note or whiteboard inside the templates folder and answers its path. Any
// kind other than "whiteboard" makes a note, so an unknown word is not an error.
base::Result<Json> NewTemplate(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string kind, TextArg(m.args, 0));
  const HostCall call = WithRuntime(m.call, rt);
  // Comes before planning, because the plan needs a folder to place the new file in, and a vault
  // may not have a templates folder yet.
  TAVRY_ASSIGN_OR_RETURN(std::string folder, EnsureTemplatesFolder(m.svc, call, rt));
  auto [path, text] = kind == "whiteboard" ? rt->v->notes().PlanWhiteboard(folder, "")
                                           : rt->v->notes().PlanNote(folder, "");
  UIShell shell(m.svc, call);
  TAVRY_RETURN_IF_ERROR(app::PutNewNoteWithHead(shell, *rt->v, path, "", text));
  return Json(path);
}

// Copies a note or whiteboard into the templates folder and leaves the source as it is. A path
// that is a template already is refused. Both branches only fill in the target path and content,
// and the single write at the end stores them.
base::Result<Json> SaveAsTemplate(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  vault::Vault& v = *rt->v;
  if (v.templates().IsTemplate(path)) return base::Error::New("that note is a template already");
  const HostCall call = WithRuntime(m.call, rt);
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadTemplate(m.svc, call, path));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, EnsureTemplatesFolder(m.svc, call, rt));
  std::string to, file;
  if (notefile::IsWhiteboard(path)) {
    TAVRY_ASSIGN_OR_RETURN(canvas::Board board, canvas::Parse(text));
    // Boards of kind "document" are turned away here, before a target is planned for them.
    if (board.doc.kind == "document") {
      return base::Error::New("an imported document cannot be a template");
    }
    auto [planned, planned_text] = v.notes().PlanWhiteboard(folder, board.doc.title);
    canvas::Doc doc = board.doc;
    // The title is taken from the planned text and not from the source board, so the copy carries
    // whatever title the plan settled on. The other document fields are kept from the source.
    doc.title = canvas::ExtractTitle(planned_text);
    file = canvas::Marshal(notetemplate::CopyElements(board.elements, nullptr, path, planned), doc);
    to = std::move(planned);
  } else {
    // Only the path of the plan is used. The content is the source note's body without its front
    // matter, so the note's properties do not pass into the template.
    auto [planned, planned_text] = v.notes().PlanNote(folder, v.Title(path));
    (void)planned_text;
    file = frontmatter::Split(text).body;
    to = std::move(planned);
  }
  UIShell shell(m.svc, call);
  TAVRY_RETURN_IF_ERROR(app::PutNewNoteWithHead(shell, v, to, "", file));
  return Json(to);
}

// Positions of the arguments that the methods read with PathArg. They must be kept in step with
// the method bodies: CreateFromTemplate reads paths at 0 and 2 and plain text at 1, hence {0, 2}.
constexpr int kFirst[] = {0};
constexpr int kFirstTwo[] = {0, 1};
constexpr int kFirstAndThird[] = {0, 2};

constexpr MethodEntry kTemplateNoteMethods[] = {
    {"CreateNoteIn", CreateNoteIn, kFirst},
    {"CreateWhiteboardIn", CreateWhiteboardIn, kFirst},
    {"CreateFromTemplate", CreateFromTemplate, kFirstAndThird},
    {"InsertTemplate", InsertTemplate, kFirstTwo},
    {"PreviewTemplate", PreviewTemplate, kFirstTwo},
    {"TemplateElements", TemplateElements, kFirstTwo},
    {"NewTemplate", NewTemplate, {}},
    {"SaveAsTemplate", SaveAsTemplate, kFirst},
};

}  // namespace

// Answers the templates folder and makes it exist on the way. With none set, the first-use name is
// stored as the setting before the folder is created; a set folder that is missing from the vault
// is created again under its own path.
base::Result<std::string> EnsureTemplatesFolder(VaultService& svc, const HostCall& call,
                                                const RuntimePtr& rt) {
  std::string folder = rt->v->templates().TemplatesFolder();
  if (folder.empty()) {
    folder = FirstTemplatesFolder(svc);
    TAVRY_RETURN_IF_ERROR(SetTemplatesFolderOf(svc, rt, folder));
  }
  if (rt->v->HasFolder(folder)) return folder;
  // "Notes/Templates" is created as "Templates" inside "Notes"; a plain "Templates" has the parent
  // "", the top level.
  const std::string parent = FolderOf(folder);
  TAVRY_ASSIGN_OR_RETURN(std::string made,
                         rt->v->folders().CreateFolder(parent, base::BasePath(folder)));
  UIShell shell(svc, call);
  if (reconcile::Coordinator* c = shell.Coordinator()) {
    // The folder exists either way; the registry learns of it again at the next folder pass.
    (void)c->folders().FolderCreated(made);
  }
  return folder;
}

// Answers the day a daily note stands for, or nothing for any other path. The note must lie
// directly in the daily folder, since a subfolder's path does not compare equal.
std::optional<int64_t> DayOf(const vault::Vault& v, std::string_view rel) {
  const size_t slash = rel.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? "" : rel.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (folder != v.daily().DailyFolder()) return std::nullopt;
  if (name.ends_with(".md")) name.remove_suffix(3);
  // A name longer or shorter than the date layout, such as a date followed by other words, is
  // ruled out before it is parsed.
  if (name.size() != base::kDateOnly.size()) return std::nullopt;
  // Read in the local zone, the same one InsertionFor formats with. With two different zones the
  // day could come back as its neighbour.
  auto day = base::ParseTime(base::kDateOnly, name, base::Zone::kLocal);
  if (!day.ok()) return std::nullopt;
  return *day;
}

// Leaves the title to the caller, as it knows only the folder. A date of nullopt means the text is
// not tied to a day.
notetemplate::Context TemplateContextFor(VaultService& svc, const HostCall& call,
                                         std::string_view folder, std::optional<int64_t> date) {
  UIShell shell(svc, call);
  notetemplate::Context ctx = shell.TemplateContext(folder);
  ctx.date = date;
  return ctx;
}

base::Result<notetemplate::Expansion> InsertionFor(VaultService& svc, const HostCall& call,
                                                   const RuntimePtr& rt,
                                                   const std::string& template_path,
                                                   const std::string& rel) {
  // Whiteboard templates are refused along with non-templates, because what follows treats the
  // content as note text.
  if (!rt->v->templates().IsTemplate(template_path) || notefile::IsWhiteboard(template_path)) {
    return ErrNotANoteTemplate;
  }
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadTemplate(svc, call, template_path));
  const std::optional<int64_t> day = DayOf(*rt->v, rel);
  notetemplate::Context ctx = TemplateContextFor(svc, call, FolderOf(rel), day);
  // In a daily note the title is the date itself, formatted back from the parsed day; elsewhere it
  // is the vault's title for the note.
  ctx.title = day ? base::FormatTime(base::kDateOnly, *day, base::Zone::kLocal) : rt->v->Title(rel);
  return notetemplate::Insertion(frontmatter::Split(text).body, ctx);
}

// An empty handle means no live document was opened. The body is still sent, but the version is
// forced to "", so the page gets no version to write against.
appshell::Json LiveDocJson(const reconcile::Opened& opened) {
  if (opened.handle.empty()) return Json{{"handle", ""}, {"body", opened.body}, {"version", ""}};
  return Json{{"handle", opened.handle}, {"body", opened.body}, {"version", opened.version}};
}

// The span points into a constexpr array at namespace scope, so it stays valid for the whole run.
std::span<const MethodEntry> TemplateNoteMethods() { return kTemplateNoteMethods; }

}  // namespace tavry
