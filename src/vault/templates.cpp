// The templates folder: which notes are templates, and the list offered for new notes.
#include "vault/templates.h"

#include <algorithm>

#include "base/unicode_class.h"
#include "canvas/svg.h"
#include "notefile/notefile.h"
#include "vault/vault.h"

namespace tavry::vault {

namespace {

// An empty folder contains nothing, so no note is a template until a folder is set. The length
// check must precede the index and also excludes the folder itself; the slash check keeps
// "Tools/a.md" out of "T".
bool InFolder(std::string_view folder, std::string_view path) {
  return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) &&
         path[folder.size()] == '/';
}

// The subfolder below the templates folder: with "T", "T/Work/x.md" gives "Work" and "T/x.md"
// gives "". The path must have passed InFolder, since the prefix is cut here without checking for
// a slash.
std::string GroupOf(std::string_view folder, std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  if (dir.starts_with(folder)) dir.remove_prefix(folder.size());
  if (dir.starts_with('/')) dir.remove_prefix(1);
  return std::string(dir);
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Template& t) {
  w.BeginObject()
      .Field("relPath", t.rel_path)
      .Field("id", t.id)
      .Field("name", t.name)
      .Field("kind", t.kind)
      .Field("group", t.group)
      .EndObject();
}

std::string NoteTemplates::TemplatesFolder() const {
  return vault_.settings().CurrentSettings().templates_folder;
}

bool NoteTemplates::IsTemplate(std::string_view path) const {
  return InFolder(TemplatesFolder(), path);
}

// The folder is captured once, so testing many paths reads the settings a single time; a test
// already handed out keeps the old folder after a change.
std::function<bool(std::string_view)> NoteTemplates::TemplateTest() const {
  return [folder = TemplatesFolder()](std::string_view path) { return InFolder(folder, path); };
}

std::vector<Template> NoteTemplates::Templates() const {
  std::string folder = TemplatesFolder();
  if (folder.empty()) return {};
  std::vector<Template> found;
  if (auto notes = vault_.notes().ListNotes()) {
    for (const auto& n : *notes) {
      if (!InFolder(folder, n.rel_path)) continue;
      // Kind and group stay empty until the loop below fills them.
      found.push_back(
          {n.rel_path, n.id, n.title.empty() ? notefile::BaseName(n.rel_path) : n.title, "", ""});
    }
  } else {
    std::vector<std::string> paths;
    vault_.WalkNotes([&](const std::string& rel, const FileInfo&) {
      if (InFolder(folder, rel)) paths.push_back(rel);
    });
    // The titles need the link index; a vault without templates never builds it here.
    std::map<std::string, std::string> titles =
        paths.empty() ? std::map<std::string, std::string>{} : vault_.Titles();
    for (const auto& rel : paths) {
      auto title = titles.find(rel);
      std::string name =
          title != titles.end() && !title->second.empty() ? title->second : notefile::BaseName(rel);
      found.push_back({rel, "", std::move(name), "", ""});
    }
  }
  std::vector<Template> out;
  for (auto& t : found) {
    if (notefile::IsWhiteboard(t.rel_path)) {
      auto text = vault_.notes().NoteContent(t.rel_path);
      auto board = text.ok() ? canvas::Parse(*text) : base::Result<canvas::Board>(text.error());
      // Boards of kind "document" are not offered. One that cannot be read or parsed is still
      // listed as a whiteboard.
      if (board.ok() && board->doc.kind == "document") continue;
      t.kind = "whiteboard";
    } else if (IsNoteFile(t.rel_path)) {
      t.kind = "note";
    } else {
      continue;
    }
    t.group = GroupOf(folder, t.rel_path);
    out.push_back(std::move(t));
  }
  std::vector<std::pair<std::string, Template>> keyed;
  // ToLower reads the name before emplace_back moves the template, as std::move by itself moves
  // nothing.
  for (auto& t : out) keyed.emplace_back(base::ToLower(t.name), std::move(t));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Within a group, "apple" sorts before "Banana" whatever the case; the path settles equal
    // names, so the order is the same on each call.
    return std::tie(a.second.group, a.first, a.second.rel_path) <
           std::tie(b.second.group, b.first, b.second.rel_path);
  });
  // The entries left in the list were moved from, so they are dropped before it is refilled in
  // order.
  out.clear();
  for (auto& [key, t] : keyed) out.push_back(std::move(t));
  return out;
}

}  // namespace tavry::vault
