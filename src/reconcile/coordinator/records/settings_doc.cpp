/*
 * Turns the vault-settings document into typed records, and those records into JSON for the front
 * end. The three loaders peek the same document, pick out their own keys and fall back to default
 * values when it cannot be read. The flags ending in "set" keep an absent key apart from one
 * stored with an empty value. A shared view is JSON text inside a single setting, so its loader
 * also decodes, filters and sorts, while EncodeSharedView produces the text that DecodeSharedView
 * accepts.
 */
#include "reconcile/coordinator/records/settings_doc.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/trim_space.h"
#include "notedoc/settings.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

bool Present(const crdt::Reader& r, std::string_view key) {
  return notedoc::SettingValue(r, key).has_value();
}

// The decimal value of the whole text; 0 for anything else.
int DecimalOr0(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Both tests are needed: from_chars stops at the first non-digit without an error, so "443x"
  // yields 443 but ends early and gives 0. "99999999999" overflows int, sets an error and gives 0
  // too. A minus sign is accepted, so "-5" gives -5.
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const VaultSettings& s) {
  w.BeginObject()
      .Field("cloudURL", s.cloud_url)
      .Field("cloudURLSet", s.cloud_url_set)
      .Field("cloudWSPort", s.cloud_ws_port)
      .Field("protection", s.protection)
      .Field("dailyFolder", s.daily_folder)
      .Field("dailyFolderSet", s.daily_folder_set)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const TemplateSettings& s) {
  w.BeginObject()
      .Field("folder", s.folder)
      .Field("folderSet", s.folder_set)
      .Field("defaultNote", s.default_note)
      .Field("defaultWhiteboard", s.default_whiteboard)
      .Field("daily", s.daily)
      .Key("folders")
      .BeginObject();
  for (const auto& [id, f] : s.folders) {
    w.Key(id)
        .BeginObject()
        .Field("note", f.note)
        .Field("noteSet", f.note_set)
        .Field("whiteboard", f.whiteboard)
        .Field("whiteboardSet", f.whiteboard_set)
        .EndObject();
  }
  // The first call closes "folders", the second the outer object.
  w.EndObject().EndObject();
}

void WriteJson(base::JsonWriter& w, const ProtectionPolicy& p) {
  w.BeginObject()
      .Field("required", p.required)
      .Field("mode", p.mode)
      .Field("complies", p.complies)
      .Field("mayChange", p.may_change)
      .EndObject();
}

std::string EncodeSharedView(const SharedView& v) {
  base::JsonWriter w;
  w.BeginObject().Field("name", v.name).Field("query", v.query).FieldUnlessEmpty("order", v.order);
  w.EndObject();
  return w.Finish().value();
}

base::Result<SharedView> DecodeSharedView(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value, which is not an object,
  // so bad syntax and a non-object such as an array get the same error.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return base::Error::New("a shared view is not a JSON object");
  SharedView v;
  // A missing name or query leaves the field empty and is no error; only a value of the wrong type
  // is. LoadSharedViews later drops views with a blank name.
  for (auto [key, field] : {std::pair{"name", &v.name}, std::pair{"query", &v.query}}) {
    if (auto it = j.find(key); it != j.end()) {
      if (!it->is_string()) return base::Error::New(fmt::format("a view's {} is not text", key));
      *field = it->get<std::string>();
    }
  }
  if (auto it = j.find("order"); it != j.end()) {
    // The range is tested before get<int>, which would narrow silently: 3000000000 is refused
    // here. 1.0 is refused as well, because it parses as a floating-point number.
    if (!it->is_number_integer() || *it < INT32_MIN || *it > INT32_MAX) {
      return base::Error::New("a view's order is not a whole number");
    }
    v.order = it->get<int>();
  }
  return v;
}

VaultSettings LoadVaultSettings(vsync::DocStore& store) {
  auto doc = store.Peek(vsync::kVaultSettingsID);
  if (!doc.ok()) {
    base::Logf("[sync] vault settings unreadable; using this device's own: {}", doc.error().Text());
    return {};
  }
  const crdt::Reader& r = **doc;
  VaultSettings s;
  s.cloud_url = notedoc::VaultSetting(r, kCloudURLKey);
  s.cloud_url_set = Present(r, kCloudURLKey);
  s.cloud_ws_port = DecimalOr0(notedoc::VaultSetting(r, kCloudWSPortKey));
  s.protection = notedoc::VaultSetting(r, kProtectionKey);
  s.daily_folder = notedoc::VaultSetting(r, kDailyFolderKey);
  s.daily_folder_set = Present(r, kDailyFolderKey);
  return s;
}

TemplateSettings LoadTemplateSettings(vsync::DocStore& store) {
  TemplateSettings s;
  auto doc = store.Peek(vsync::kVaultSettingsID);
  if (!doc.ok()) return s;
  const crdt::Reader& r = **doc;
  s.folder = notedoc::VaultSetting(r, kTemplatesFolderKey);
  s.folder_set = Present(r, kTemplatesFolderKey);
  s.default_note = notedoc::VaultSetting(r, "template.defaultNote");
  s.default_whiteboard = notedoc::VaultSetting(r, "template.defaultWhiteboard");
  s.daily = notedoc::VaultSetting(r, "template.daily");
  // Folder ids are not known beforehand, so the keys are scanned for the prefix.
  for (const std::string& key : notedoc::VaultSettingKeys(r)) {
    std::string_view rest(key);
    if (rest.substr(0, kFolderTemplatePrefix.size()) != kFolderTemplatePrefix) continue;
    rest.remove_prefix(kFolderTemplatePrefix.size());
    // For "template.folder.ab12.note" the rest is "ab12.note", the dot is at 4, the id is "ab12"
    // and the kind "note". The split is at the first dot, so an id containing a dot leaves a kind
    // that matches neither name, and the key is skipped.
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    const std::string_view kind = rest.substr(dot + 1);
    if (kind != "note" && kind != "whiteboard") continue;
    // Creates the folder's entry on its first key and finds it again for the second kind. It must
    // come after the checks, or skipped keys would leave empty entries behind.
    FolderTemplates& f = s.folders[std::string(rest.substr(0, dot))];
    (kind == "note" ? f.note : f.whiteboard) = notedoc::VaultSetting(r, key);
    (kind == "note" ? f.note_set : f.whiteboard_set) = true;
  }
  return s;
}

std::vector<SharedView> LoadSharedViews(vsync::DocStore& store) {
  std::vector<SharedView> views;
  auto doc = store.Peek(vsync::kVaultSettingsID);
  if (!doc.ok()) return views;
  const crdt::Reader& r = **doc;
  for (const std::string& key : notedoc::VaultSettingKeys(r)) {
    // The size test drops a key that is just the prefix, which would give a view with an empty id.
    if (key.size() <= kSharedViewPrefix.size() || !key.starts_with(kSharedViewPrefix)) continue;
    auto view = DecodeSharedView(notedoc::VaultSetting(r, key));
    // One undecodable or nameless view is skipped without costing the caller the others.
    if (!view.ok() || base::TrimSpace(view->name).empty()) continue;
    view->id = key.substr(kSharedViewPrefix.size());
    views.push_back(std::move(*view));
  }
  // The id breaks ties, so views of equal order do not depend on the order of the keys: b and a
  // with order 0 and c with order -1 come out as c, a, b.
  std::sort(views.begin(), views.end(), [](const SharedView& a, const SharedView& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  return views;
}

}  // namespace tavry::reconcile
