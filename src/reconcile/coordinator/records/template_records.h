// The vault's template settings, kept in the vault-settings document: the templates folder, the
// default templates of each kind and each folder's own templates.
//
//   (void)vault.templates().SetVaultTemplatesFolder("Templates");
//   if (vault.templates().IsTemplatePath("Templates/Meeting.md")) ...
//
// Thread safety: any thread while the vault is open; the hook may be set while tasks run.
#ifndef TAVRY_RECONCILE_COORDINATOR_RECORDS_TEMPLATE_RECORDS_H_
#define TAVRY_RECONCILE_COORDINATOR_RECORDS_TEMPLATE_RECORDS_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/records/settings_doc.h"

namespace tavry::reconcile {

class FolderTree;
class VaultRecords;
struct VaultContext;

class TemplateRecords {
 public:
  // `cx`, `records` and `folders` outlive the facet.
  TemplateRecords(VaultContext& cx, VaultRecords& records, FolderTree& folders)
      : cx_(cx), records_(records), folders_(folders) {}
  TemplateRecords(const TemplateRecords&) = delete;
  TemplateRecords& operator=(const TemplateRecords&) = delete;

  TemplateSettings CurrentTemplateSettings();
  void SetTemplatesHook(std::function<void(const TemplateSettings&)> fn) {
    templates_hook_.Set(std::move(fn));
  }
  // After the settings changed: the templates folder is taken up again and the hook called.
  void TemplatesChanged();
  // Inside the templates folder as last read or written ("Templates/x.md", not "Templates.md").
  bool IsTemplatePath(std::string_view path) const;
  base::Result<void> SetVaultTemplatesFolder(std::string_view folder);
  // At open: the vault's folder (and whether it differs from this device's), else this device's,
  // which is then written into the vault.
  std::pair<std::string, bool> AdoptTemplatesFolder(std::string_view device_folder);
  // Once settled, with no templates folder chosen: the first candidate that is a registered
  // folder becomes the vault's. The folder and whether it was adopted.
  std::pair<std::string, bool> AdoptExistingTemplatesFolder(
      const std::vector<std::string>& candidates);
  // Kind "note", "whiteboard" or "daily", else ErrTemplateKind.
  base::Result<void> SetTemplateDefault(std::string_view kind, std::string_view template_id);
  // Kind "note" or "whiteboard" (ErrTemplateKind); ErrNoSuchFolder for an empty folder id.
  base::Result<void> SetFolderTemplate(std::string_view folder_id, std::string_view kind,
                                       std::string_view template_id, bool clear);

 private:
  VaultContext& cx_;
  VaultRecords& records_;
  FolderTree& folders_;
  AtomicHook<void(const TemplateSettings&)> templates_hook_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RECORDS_TEMPLATE_RECORDS_H_
