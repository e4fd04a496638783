#include "reconcile/coordinator/asset_map.h"

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace tavry::reconcile {
namespace {

constexpr std::string_view kLabel = "state/assets.json";

bool IsRefHex(const std::string& key) { return key.size() == 64 && base::FromHex(key); }

}  // namespace

AssetMap::AssetMap(const std::string& cfg_dir, localsettings::Sealer* seal)
    : path_(cfg_dir + "/state/assets.json"), seal_(seal) {}

void AssetMap::Load() {
  std::unique_lock lock(mu_);
  if (loaded_) return;
  loaded_ = true;
  auto text = seal_ != nullptr ? seal_->Read(path_, kLabel) : base::ReadFile(path_);
  if (!text.ok()) return;
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) {
    base::Log("[assets] the asset path table is damaged and was ignored: not a JSON object");
    return;
  }
  auto assets = j.find("assets");
  if (assets == j.end() || !assets->is_object()) return;
  for (const auto& [ref, path] : assets->items()) {
    if (!IsRefHex(ref) || !path.is_string() || path.get<std::string>().empty()) continue;
    by_ref_[ref] = path.get<std::string>();
    by_path_[path.get<std::string>()] = ref;
  }
}

void AssetMap::Record(const std::string& path, const vsync::AssetRef& ref) {
  Load();
  const std::string hex = base::Hex(ref);
  {
    std::unique_lock lock(mu_);
    if (auto it = by_ref_.find(hex); it != by_ref_.end() && it->second == path) return;
    if (auto old = by_path_.find(path); old != by_path_.end()) by_ref_.erase(old->second);
    by_ref_[hex] = path;
    by_path_[path] = hex;
    not_mine_.erase(path);
    dirty_ = true;
  }
  Save();
}

void AssetMap::Save() {
  std::lock_guard writing(writing_);
  std::map<std::string, std::string> copy;
  {
    std::shared_lock lock(mu_);
    if (!dirty_) return;
    copy = by_ref_;
  }
  base::JsonWriter w;
  w.BeginObject().Field("version", 1).Field("assets", copy).EndObject();
  const std::string text = w.Finish().value();
  base::Result<void> written = base::MakeDirs(path_.substr(0, path_.rfind('/')), 0755);
  if (written.ok()) {
    written = seal_ != nullptr ? seal_->Write(path_, kLabel, text, 0600)
                               : atomicfile::WriteFile(path_, text, 0600);
  }
  if (!written.ok()) {
    base::Logf("[assets] the asset path table could not be written: {}", written.error().Text());
    return;
  }
  std::unique_lock lock(mu_);
  dirty_ = false;
}

std::optional<std::string> AssetMap::PathFor(const std::string& ref_hex) {
  Load();
  std::shared_lock lock(mu_);
  auto it = by_ref_.find(ref_hex);
  if (it == by_ref_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> AssetMap::DigestFor(const std::string& path) {
  Load();
  std::shared_lock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return it->second;
}

void AssetMap::Dismiss(const std::string& path) {
  std::unique_lock lock(mu_);
  not_mine_.insert(path);
}

bool AssetMap::Dismissed(const std::string& path) const {
  std::shared_lock lock(mu_);
  return not_mine_.contains(path);
}

}  // namespace tavry::reconcile
