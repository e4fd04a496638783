// NoteTemplates: the templates folder of one vault: which notes are templates, and the list of
// templates offered for new notes.
//
//   if (vault->templates().IsTemplate(rel)) continue;
//   std::vector<Template> offered = vault->templates().Templates();
//
// Nothing is cached: the folder is read from the settings at each call. Thread safety: any thread.
#ifndef TAVRY_VAULT_TEMPLATES_H_
#define TAVRY_VAULT_TEMPLATES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace tavry::vault {

class Vault;

// One template of the templates folder. JSON keys "relPath", "id", "name", "kind", "group".
struct Template {
  std::string rel_path;
  std::string id;     // the note list's id; "" without a note list
  std::string name;   // the title, else the file name without extension
  std::string kind;   // "note" or "whiteboard"
  std::string group;  // the sub-folder path inside the templates folder; "" directly in it
  friend bool operator==(const Template&, const Template&) = default;
};
void WriteJson(base::JsonWriter& w, const Template& t);

class NoteTemplates {
 public:
  // `vault` owns the templates and outlives them.
  explicit NoteTemplates(const Vault& vault) : vault_(vault) {}
  NoteTemplates(const NoteTemplates&) = delete;
  NoteTemplates& operator=(const NoteTemplates&) = delete;

  // The templates folder of the settings; "" when none is set.
  std::string TemplatesFolder() const;
  // True when the templates folder is set and `path` lies inside it (byte comparison; the folder
  // itself is no template).
  bool IsTemplate(std::string_view path) const;
  // IsTemplate bound to the folder as it is now, for testing many paths.
  std::function<bool(std::string_view)> TemplateTest() const;
  // The notes and whiteboards of the templates folder (imported-document boards left out),
  // ordered by group, then name ignoring case, then path.
  std::vector<Template> Templates() const;

 private:
  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_TEMPLATES_H_
