/*
 * Changes another vault's note from this one, in two kinds of document: the note's own, through
 * the vault's NoteEdits, and the manifest of the scope that shows it. Each change asks
 * SharedWithMe::MayWrite before it touches anything. Renaming a text note writes the heading first
 * and the path second, while moving has GrantShowing choose a scope, edits the note and then edits
 * that scope's manifest. These are separate edits, so an error in the later one leaves the earlier
 * one in place.
 */
#include "sharing/shared_note_ops.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/trim_space.h"
#include "membership/rights/roles.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/board.h"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/shared_scopes.h"
#include "sharing/shared_with_me.h"

namespace tavry::sharing {
namespace {

std::string_view TrimBlanks(std::string_view s, bool end) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  s.remove_prefix(first);
  // A character other than a blank is known to remain here, so the search cannot return npos.
  if (end) s = s.substr(0, s.find_last_not_of(" \t") + 1);
  return s;
}

bool IsHeadingLine(std::string_view line) {
  // Trailing blanks stay for the first two tests, which need the blank after the "#"; only the
  // last test drops them, so that a bare "#" matches.
  const std::string_view t = TrimBlanks(line, false);
  return t.starts_with("# ") || t.starts_with("#\t") || TrimBlanks(t, true) == "#";
}

// The extension of the last element of `path`, its dot included; "" for none.
std::string_view ExtensionOf(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/note" has its dot at 1 and its slash at
  // 3, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

// The last element of a slash path: trailing slashes dropped, "/" for only slashes, "." for "".
std::string_view LastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string WithTitle(std::string_view body, std::string_view title) {
  const size_t lf = body.find('\n');
  const std::string_view first = body.substr(0, lf);
  // The rest starts with the line feed itself, so "# Old\ntext" titled "New" becomes "# New\ntext"
  // with no separator added. Without a line feed the whole body is the first line and the rest is
  // empty.
  const std::string_view rest = lf == std::string_view::npos ? "" : body.substr(lf);
  std::string out = "# ";
  out.reserve(body.size() + title.size() + 4);
  out.append(title);
  if (IsHeadingLine(first)) {
    out.append(rest);
  } else {
    out.append("\n\n");
    out.append(body);
  }
  return out;
}

base::Result<void> SharedNoteOps::RenameSharedNote(std::string_view title,
                                                   const vsync::NoteID& note) const {
  TAVRY_RETURN_IF_ERROR(SharedWithMe(vault_).MayWrite(note));
  const std::string trimmed(base::TrimSpace(title));
  if (trimmed.empty()) return ErrNoteNeedsName;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, reconcile::ScopeStore::Of(vault_).Load(note));
  const std::string path = notedoc::ScalarStr(doc, "path");
  const bool board = notedoc::IsWhiteboard(doc);
  if (!board) {
    TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
    const std::string titled = WithTitle(body, trimmed);
    if (titled != body) TAVRY_RETURN_IF_ERROR(vault_.edits().SetNoteBodyByID(titled, note));
  }
  const std::string_view ext = ExtensionOf(path);
  const std::string name = notefile::NameForTitle(trimmed) + std::string(ext.empty() ? ".md" : ext);
  reconcile::NoteEdits& edits = vault_.edits();
  return edits.ReshapeByID(
      [&](crdt::Doc& d) -> base::Result<bool> {
        bool changed = false;
        if (board) {
          TAVRY_ASSIGN_OR_RETURN(changed, edits.RetitleWhiteboard(d, trimmed));
        }
        // Only the last element is compared, so "a/Plan.md" already counts as "Plan.md" and keeps
        // its path. `changed` is returned rather than false because a whiteboard may have been
        // retitled just above.
        if (LastElement(notedoc::ScalarStr(d, "path")) == name) return changed;
        notedoc::SetPath(d, name);
        return true;
      },
      note);
}

std::optional<vsync::ScopeID> SharedNoteOps::GrantShowing(const std::string& folder,
                                                          const vsync::NoteID& note) const {
  SharedScopes* shared = SharedScopes::Of(vault_);
  if (folder.empty() || shared == nullptr) return std::nullopt;
  const SharedWithMe me(vault_);
  // The first scope that passes all the tests wins; one with an unreadable manifest, no writing
  // role or no live `folder` is passed over and the search goes on.
  for (const vsync::ScopeID& scope : shared->carriers().ScopesCarrying(note)) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    if (!manifest.ok()) continue;
    const std::optional<std::string> role = me.CurrentRole(**manifest, scope);
    if (!role || !membership::rights::RoleWrites(*role)) continue;
    const std::map<std::string, notedoc::TreeFolder> tree = notedoc::ScopeTree(**manifest);
    if (auto it = tree.find(folder); it != tree.end() && it->second.live) return scope;
  }
  return std::nullopt;
}

base::Result<void> SharedNoteOps::MoveSharedNote(const std::string& folder,
                                                 const vsync::NoteID& note) const {
  TAVRY_RETURN_IF_ERROR(SharedWithMe(vault_).MayWrite(note));
  const std::optional<vsync::ScopeID> scope = GrantShowing(folder, note);
  if (!scope) return ErrNotSharedFolder;
  TAVRY_RETURN_IF_ERROR(vault_.edits().ReshapeByID(
      [&](crdt::Doc& d) -> base::Result<bool> {
        if (notedoc::Folder(d) == folder) return false;
        notedoc::SetFolder(d, folder);
        return true;
      },
      note));
  // The scope is edited even when the note already had this folder, so repeating a move that
  // stopped after the first edit still brings the scope's entry into line.
  const std::string hex = base::Hex(note);
  return membership::ScopeRegistry::Of(vault_)->EditScope(*scope, [&](crdt::Doc& d) {
    return notedoc::SetScopeNoteFolders(d, {{hex, folder}}, base::NowUnixMillis());
  });
}

base::Result<void> SharedNoteOps::TrashSharedNote(const vsync::NoteID& note) const {
  TAVRY_RETURN_IF_ERROR(SharedWithMe(vault_).MayWrite(note));
  return vault_.edits().TrashByID(note);
}

}  // namespace tavry::sharing
