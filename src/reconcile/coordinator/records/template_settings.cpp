// Template settings: the templates folder, the default templates and each folder's templates.
#include <fmt/format.h>

#include "base/log.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::reconcile {

TemplateSettings TemplateRecords::CurrentTemplateSettings() {
  return LoadTemplateSettings(*cx_.docs);
}

void TemplateRecords::TemplatesChanged() {
  TemplateSettings s = LoadTemplateSettings(*cx_.docs);
  // Stored before the hook runs, so a hook that calls IsTemplatePath already sees the new folder.
  cx_.templates_folder.store(std::make_shared<const std::string>(s.folder));
  templates_hook_(s);
}

bool TemplateRecords::IsTemplatePath(std::string_view path) const {
  // The pointer is loaded once, so the checks below see one folder and its string stays alive if
  // another thread stores a new one meanwhile.
  auto folder = cx_.templates_folder.load();
  if (folder == nullptr || folder->empty()) return false;
  // The size test comes first, so the index is in range. With "Templates" (9 characters),
  // "Templates/x.md" has '/' at 9 and matches; "Templates2/x.md" has '2' there and does not, and
  // the folder's own path is too short.
  return path.size() > folder->size() && path.starts_with(*folder) && path[folder->size()] == '/';
}

base::Result<void> TemplateRecords::SetVaultTemplatesFolder(std::string_view folder) {
  // Written first, so a failed write leaves the folder in use as it was. The hook is not called
  // from here.
  TAVRY_RETURN_IF_ERROR(records_.WriteVaultSetting(kTemplatesFolderKey, folder));
  cx_.templates_folder.store(std::make_shared<const std::string>(folder));
  return base::Ok();
}

std::pair<std::string, bool> TemplateRecords::AdoptTemplatesFolder(std::string_view device_folder) {
  const TemplateSettings s = LoadTemplateSettings(*cx_.docs);
  // Tests that the key is present, not that it has a value: a vault holding an empty folder still
  // wins over a device with "Templates" and returns {"", true}.
  if (s.folder_set) {
    cx_.templates_folder.store(std::make_shared<const std::string>(s.folder));
    return {s.folder, s.folder != device_folder};
  }
  // Nothing is written for an empty device folder, so the key stays absent and
  // AdoptExistingTemplatesFolder can still choose one later.
  if (device_folder.empty()) {
    cx_.templates_folder.store(std::make_shared<const std::string>());
    return {"", false};
  }
  if (auto put = SetVaultTemplatesFolder(device_folder); !put.ok()) {
    base::Logf("[sync] recording this device's templates folder as the vault's: {}",
               put.error().Text());
  }
  return {std::string(device_folder), false};
}

std::pair<std::string, bool> TemplateRecords::AdoptExistingTemplatesFolder(
    const std::vector<std::string>& candidates) {
  if (LoadTemplateSettings(*cx_.docs).folder_set) return {"", false};
  for (const std::string& candidate : candidates) {
    // Candidates are tried in the caller's order, and one without a folder id is passed over.
    if (folders_.FolderIDAt(candidate).empty()) continue;
    // A failed write ends the search; later candidates are not tried.
    if (auto put = SetVaultTemplatesFolder(candidate); !put.ok()) {
      base::Logf("[sync] adopting the vault's existing templates folder: {}", put.error().Text());
      return {"", false};
    }
    return {candidate, true};
  }
  return {"", false};
}

base::Result<void> TemplateRecords::SetTemplateDefault(std::string_view kind,
                                                       std::string_view template_id) {
  // These keys must match the ones LoadTemplateSettings reads. An empty template id is stored as
  // an empty value, and the key is not removed.
  std::string_view key;
  if (kind == "note") {
    key = "template.defaultNote";
  } else if (kind == "whiteboard") {
    key = "template.defaultWhiteboard";
  } else if (kind == "daily") {
    key = "template.daily";
  } else {
    return ErrTemplateKind;
  }
  return records_.WriteVaultSetting(key, template_id);
}

base::Result<void> TemplateRecords::SetFolderTemplate(std::string_view folder_id,
                                                      std::string_view kind,
                                                      std::string_view template_id, bool clear) {
  if (kind != "note" && kind != "whiteboard") return ErrTemplateKind;
  // An empty id would build "template.folder..note", a key LoadTemplateSettings skips.
  if (folder_id.empty()) return ErrNoSuchFolder;
  const std::string key = fmt::format("{}{}.{}", kFolderTemplatePrefix, folder_id, kind);
  // Clearing deletes the key, so the folder's set flag reads false again. Writing an empty
  // template id instead keeps the key, and the flag reads true with an empty template.
  if (clear) {
    return records_.EditVaultSettings(
        [&](crdt::Doc& doc) { return notedoc::DeleteVaultSetting(doc, key); });
  }
  return records_.WriteVaultSetting(key, template_id);
}

}  // namespace tavry::reconcile
