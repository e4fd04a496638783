// The vault-wide records kept in the vault-settings document, as the front end receives them,
// and their readers. Every writer goes through VaultRecords::EditVaultSettings.
//
//   VaultSettings s = LoadVaultSettings(store);      // empty, and logged, when unreadable
//   TemplateSettings t = LoadTemplateSettings(store);
//
// Thread safety: the readers peek the store's shared copy and may run on any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_RECORDS_SETTINGS_DOC_H_
#define TAVRY_RECONCILE_COORDINATOR_RECORDS_SETTINGS_DOC_H_

#include <map>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

inline constexpr std::string_view kCloudURLKey = "cloudURL";
inline constexpr std::string_view kCloudWSPortKey = "cloudWSPort";
inline constexpr std::string_view kDailyFolderKey = "dailyFolder";
inline constexpr std::string_view kProtectionKey = "protection";
inline constexpr std::string_view kTemplatesFolderKey = "templatesFolder";
inline constexpr std::string_view kSharedViewPrefix = "view.saved.";
inline constexpr std::string_view kFolderTemplatePrefix = "template.folder.";

inline const base::Error ErrBadNodeAddress =
    base::Error::New("the cloud node is a host name, with a port if it is not 9443");
inline const base::Error ErrNotAPort = base::Error::New("not a port");
inline const base::Error ErrTemplateKind =
    base::Error::New("a default template is for a note, a whiteboard or the daily notes");
inline const base::Error ErrNoSuchFolder = base::Error::New("no such folder in this vault");

struct VaultSettings {
  std::string cloud_url;
  bool cloud_url_set = false;  // the key is present, even empty
  int cloud_ws_port = 0;       // 0 when absent, empty or not a number
  std::string protection;
  std::string daily_folder;
  bool daily_folder_set = false;
};
// {"cloudURL", "cloudURLSet", "cloudWSPort", "protection", "dailyFolder", "dailyFolderSet"}.
void WriteJson(base::JsonWriter& w, const VaultSettings& s);

struct FolderTemplates {
  std::string note;
  bool note_set = false;
  std::string whiteboard;
  bool whiteboard_set = false;
  friend bool operator==(const FolderTemplates&, const FolderTemplates&) = default;
};

struct TemplateSettings {
  std::string folder;
  bool folder_set = false;
  std::string default_note, default_whiteboard, daily;
  std::map<std::string, FolderTemplates> folders;  // by folder id
};
// {"folder", "folderSet", "defaultNote", "defaultWhiteboard", "daily", "folders": {id: {"note",
// "noteSet", "whiteboard", "whiteboardSet"}}}.
void WriteJson(base::JsonWriter& w, const TemplateSettings& s);

struct ProtectionPolicy {
  bool required = false;
  std::string mode;  // this device's
  bool complies = false;
  bool may_change = false;
};
// {"required", "mode", "complies", "mayChange"}.
void WriteJson(base::JsonWriter& w, const ProtectionPolicy& p);

struct SharedView {
  std::string id;  // the key's suffix, not part of the stored text
  std::string name;
  std::string query;
  int order = 0;
  friend bool operator==(const SharedView&, const SharedView&) = default;
};
// The stored text: {"name", "query", "order"}, "order" left out when 0.
std::string EncodeSharedView(const SharedView& v);
// The view of a stored text; an error when it is not an object of those fields.
base::Result<SharedView> DecodeSharedView(std::string_view text);

// The settings of the vault-settings document without loading it for writing. An unreadable
// document gives empty settings and logs the failure.
VaultSettings LoadVaultSettings(vsync::DocStore& store);
// Unreadable: empty settings, nothing logged.
TemplateSettings LoadTemplateSettings(vsync::DocStore& store);
// Valid views (a non-blank name) by order, then id in byte order; unreadable: none.
std::vector<SharedView> LoadSharedViews(vsync::DocStore& store);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RECORDS_SETTINGS_DOC_H_
