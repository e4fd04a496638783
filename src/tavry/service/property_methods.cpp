// A note's properties for the properties panel: read as typed values, set, renamed, moved and
// removed one at a time, compared and restored between versions, and the names and values in
// use across the vault.
#include "base/trim_space.h"
#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/method_table.h"
#include "tavry/service/note_versions.h"
#include "tavry/service/property_values.h"

namespace tavry {

namespace {

using appshell::Json;

// Callers get this wording as it stands, so changing it changes what the page shows. A reserved
// name such as "id" is refused with the same text.
const base::Error ErrBadName =
    base::Error::New("a property's name is letters, digits, spaces, - _ and .");
const base::Error ErrInvalidVersion = base::Error::New("invalid version id");

// The note's path, ".md" added to one that names no note kind, and the coordinator.
struct NoteAt {
  // Shared ownership keeps the coordinator alive until the method ends. PropertyNote never hands
  // out a null one.
  std::shared_ptr<reconcile::Coordinator> c;
  std::string path;
};

// The path is resolved before the coordinator is looked at, so a bad path is reported as such even
// while the vault is not ready.
base::Result<NoteAt> PropertyNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  // "a" becomes "a.md", while a note or whiteboard path keeps its own ending.
  if (!notefile::IsNote(path) && !notefile::IsWhiteboard(path)) path += ".md";
  auto c = rt->Coordinator();
  if (c == nullptr) return ErrNotReady;
  return NoteAt{std::move(c), std::move(path)};
}

// Used only for names about to be written. Names that should already exist are read with plain
// TextArg, so a property whose name breaks the rule can still be removed, moved or renamed.
base::Result<std::string> PropertyName(const Json& args, size_t i) {
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(args, i));
  // Trimming comes before the check, and the trimmed form is what gets stored: " up " sets "up".
  std::string name(base::TrimSpace(key));
  if (!frontmatter::KeyOK(name)) return ErrBadName;
  return name;
}

// Reads the text the coordinator holds, and passes on its error when it knows no such note.
base::Result<frontmatter::Block> BlockOf(reconcile::Coordinator& c, const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, c.notes().NoteText(path));
  return frontmatter::Split(text).block;
}

// The block the note had at the version; an empty id stands for no properties.
base::Result<frontmatter::Block> BlockAt(reconcile::Coordinator& c, const std::string& path,
                                         const std::string& hex) {
  // Comparing against the empty block makes every listed property look added or removed, which is
  // how a first version can be shown.
  if (hex.empty()) return frontmatter::Block();
  std::optional<vsync::Hash32> version = ParseVersionHex(hex);
  if (!version) return ErrInvalidVersion;
  return c.history().PropsAtVersion(path, *version);
}

base::Result<Json> NoteProperties(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(NoteAt at, PropertyNote(m));
  TAVRY_ASSIGN_OR_RETURN(frontmatter::Block block, BlockOf(*at.c, at.path));
  return PropertiesOf(block);
}

// The answer is whether the note changed: setting a property to the value it already has gives
// false, not an error.
base::Result<Json> SetNoteProperty(const MethodCall& m) {
  // Runs ahead of the argument checks, so a refused call marks the feature as well.
  MarkUsed("properties");
  TAVRY_ASSIGN_OR_RETURN(NoteAt at, PropertyNote(m));
  TAVRY_ASSIGN_OR_RETURN(std::string key, PropertyName(m.args, 1));
  // A missing third argument becomes null, which FromPropertyValue refuses, so leaving out the
  // value never clears a property.
  TAVRY_ASSIGN_OR_RETURN(frontmatter::Value value,
                         FromPropertyValue(m.args.size() > 2 ? m.args[2] : Json()));
  TAVRY_ASSIGN_OR_RETURN(bool changed, at.c->edits().SetNoteProp(at.path, key, value));
  return Json(changed);
}

// Asking for the removal of a name that passes no rule, such as "id", answers false where setting
// it would be an error.
base::Result<Json> RemoveNoteProperty(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(NoteAt at, PropertyNote(m));
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(bool changed, at.c->edits().RemoveNoteProp(at.path, key));
  return Json(changed);
}

base::Result<Json> RenameNoteProperty(const MethodCall& m) {
  MarkUsed("properties");
  TAVRY_ASSIGN_OR_RETURN(NoteAt at, PropertyNote(m));
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string new_key, PropertyName(m.args, 2));
  // The result is held back from the macro so that one error, a taken name, can be put in the
  // user's words; the others pass through below unchanged.
  auto renamed = at.c->edits().RenameNoteProp(at.path, key, new_key);
  if (!renamed.ok() && base::Is(renamed.error(), notedoc::ErrPropNameTaken)) {
    return base::Error::New("this note already has a property by that name");
  }
  TAVRY_ASSIGN_OR_RETURN(bool changed, std::move(renamed));
  return Json(changed);
}

base::Result<Json> MoveNoteProperty(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(NoteAt at, PropertyNote(m));
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 1));
  // The name of the property to land in front of: moving "up" before "Status" makes "up" the first
  // of the two.
  TAVRY_ASSIGN_OR_RETURN(std::string before, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(bool changed, at.c->edits().MoveNoteProp(at.path, key, before));
  return Json(changed);
}

// For the questions about the whole vault. No open vault and no coordinator both give null, which
// the callers answer with an empty list where PropertyNote would return an error.
std::shared_ptr<reconcile::Coordinator> CoordinatorOf(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  return rt == nullptr ? nullptr : rt->Coordinator();
}

base::Result<Json> PropertyKeys(const MethodCall& m) {
  Json out = Json::array();
  auto c = CoordinatorOf(m);
  if (c == nullptr) return out;
  for (const PropertyKey& k : c->notes().PropertyKeys()) {
    out.push_back({{"key", k.key}, {"count", k.count}, {"kind", k.kind}});
  }
  return out;
}

base::Result<Json> PropertyValues(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 0));
  auto c = CoordinatorOf(m);
  if (c == nullptr) return Json::array();
  // The blocks from AllNoteProps stay alive until this statement ends, and CountValues returns
  // strings of its own.
  return Json(CountValues(*c->notes().AllNoteProps(), key));
}

// Only "not ready" turns into an empty answer; a bad path is still an error.
base::Result<Json> NoteVersionProperties(const MethodCall& m) {
  auto at = PropertyNote(m);
  if (!at.ok()) {
    if (!base::Is(at.error(), ErrNotReady)) return at.error();
    return Json{{"props", Json::array()}, {"changes", Json::array()}};
  }
  TAVRY_ASSIGN_OR_RETURN(std::string version, TextArg(m.args, 1));
  // Argument 1 is the newer side and argument 2 the older; PropertyChanges takes them the other
  // way round.
  TAVRY_ASSIGN_OR_RETURN(std::string base, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(frontmatter::Block newer, BlockAt(*at->c, at->path, version));
  TAVRY_ASSIGN_OR_RETURN(frontmatter::Block older, BlockAt(*at->c, at->path, base));
  return Json{{"props", PropertiesOf(newer)}, {"changes", PropertyChanges(older, newer)}};
}

base::Result<Json> RestoreNoteVersionProperties(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(NoteAt at, PropertyNote(m));
  TAVRY_ASSIGN_OR_RETURN(std::string version, TextArg(m.args, 1));
  std::optional<vsync::Hash32> hash = ParseVersionHex(version);
  // Unlike BlockAt, an empty id is refused here: it can be compared with but not restored.
  if (!hash) return ErrInvalidVersion;
  TAVRY_ASSIGN_OR_RETURN(bool changed, at.c->edits().RestoreNoteProps(at.path, *hash));
  return Json(changed);
}

// Given to the methods whose argument 0 is a note's path. PropertyValues has a property name there
// and PropertyKeys takes no argument, so neither carries it.
constexpr int kFirst[] = {0};

constexpr MethodEntry kPropertyMethods[] = {
    {"NoteProperties", NoteProperties, kFirst},
    {"SetNoteProperty", SetNoteProperty, kFirst},
    {"RemoveNoteProperty", RemoveNoteProperty, kFirst},
    {"RenameNoteProperty", RenameNoteProperty, kFirst},
    {"MoveNoteProperty", MoveNoteProperty, kFirst},
    {"PropertyKeys", PropertyKeys, {}},
    {"PropertyValues", PropertyValues, {}},
    {"NoteVersionProperties", NoteVersionProperties, kFirst},
    {"RestoreNoteVersionProperties", RestoreNoteVersionProperties, kFirst},
};

}  // namespace

// The table is a constant with static lifetime, so the span stays valid for the whole run.
std::span<const MethodEntry> PropertyMethods() { return kPropertyMethods; }

}  // namespace tavry
