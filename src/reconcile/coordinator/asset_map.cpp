/*
 * Keeps a two-way table between vault paths and attachment digests, loaded from one JSON file on
 * first use and saved when a record changes it. DecodeTable filters what comes in from disk and
 * Record filters what callers offer, both through IsTablePath. Only by_ref_ is written out;
 * by_path_ is rebuilt from it on load. AssetPathsRead takes the same read and decode steps without
 * an AssetMap, for a one-off look at the file.
 */
#include "reconcile/coordinator/asset_map.h"

#include <nlohmann/json.hpp>
#include <variant>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/path.h"
#include "base/quote.h"

namespace tavry::reconcile {
namespace {

// The sealer is given this label on both reading and writing. The two must agree, or a saved table
// no longer opens.
constexpr std::string_view kLabel = "state/assets.json";
constexpr std::string_view kFile = "/state/assets.json";

bool IsRefHex(const std::string& key) { return key.size() == 64 && base::FromHex(key); }

// The file's plain text; nothing when it is missing, unreadable or sealed under another key.
std::optional<std::string> ReadTable(const std::string& path, localsettings::Sealer* seal) {
  auto text = seal != nullptr ? seal->Read(path, kLabel) : base::ReadFile(path);
  if (!text.ok()) return std::nullopt;
  return *std::move(text);
}

// The kept entries of the file's JSON, by reference; an error text for JSON that is no table.
using Entries = std::map<std::string, std::string>;
// Damage comes back as text so that Load can log it. A valid object without an "assets" object is
// no damage: it gives an empty table.
std::variant<Entries, std::string> DecodeTable(const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::string("not valid JSON");
  if (!j.is_object()) return std::string("not a JSON object");
  Entries kept;
  auto assets = j.find("assets");
  if (assets == j.end() || !assets->is_object()) return kept;
  for (const auto& [ref, path] : assets->items()) {
    // The string test stands before the get calls, which throw on a value of another type.
    if (!IsRefHex(ref) || !path.is_string() || !IsTablePath(path.get<std::string>())) continue;
    kept[ref] = path.get<std::string>();
  }
  return kept;
}

}  // namespace

bool IsTablePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
    return false;
  }
  // Cleaning changes "a//b" and "assets/x/", so both are refused here. A clean path can still
  // climb out, as "../x" does, which the next line catches.
  if (base::CleanPath(path) != path) return false;
  return path != "." && path != ".." && !path.starts_with("../");
}

std::map<std::string, std::string> AssetPathsRead(const std::string& cfg_dir,
                                                  localsettings::Sealer* seal) {
  std::map<std::string, std::string> by_path;
  auto text = ReadTable(cfg_dir + std::string(kFile), seal);
  if (!text) return by_path;
  auto decoded = DecodeTable(*text);
  if (auto* entries = std::get_if<Entries>(&decoded)) {
    // When two references share a path, the greater hex wins, as the entries come in key order.
    // Load settles it the same way.
    for (const auto& [ref, path] : *entries) by_path[path] = ref;
  }
  return by_path;
}

AssetMap::AssetMap(const std::string& cfg_dir, localsettings::Sealer* seal)
    : path_(cfg_dir + std::string(kFile)), seal_(seal) {}

void AssetMap::Load() {
  base::WriterLock lock(mu_);
  if (loaded_) return;
  // Set before the read, so a missing or damaged file is tried once per AssetMap and not on each
  // lookup. The lock is held throughout, so other first callers wait for the filled table.
  loaded_ = true;
  auto text = ReadTable(path_, seal_);
  if (!text) return;
  auto decoded = DecodeTable(*text);
  if (auto* damage = std::get_if<std::string>(&decoded)) {
    base::Logf("[assets] the asset path table is damaged and was ignored: {}", *damage);
    return;
  }
  for (const auto& [ref, path] : std::get<Entries>(decoded)) {
    by_ref_[ref] = path;
    by_path_[path] = ref;
  }
}

void AssetMap::Record(const std::string& path, const vsync::AssetRef& ref) {
  if (!IsTablePath(path)) {
    base::Logf("[assets] not recording {}: not a path inside the vault", base::Quote(path));
    return;
  }
  // Without this, the save below would replace the file with the new pair alone and lose the
  // entries already on disk. Load takes mu_ itself, so it must run before the block that locks it.
  Load();
  const std::string hex = base::Hex(ref);
  {
    base::WriterLock lock(mu_);
    if (auto it = by_ref_.find(hex); it != by_ref_.end() && it->second == path) return;
    if (auto old = by_path_.find(path); old != by_path_.end()) by_ref_.erase(old->second);
    by_ref_[hex] = path;
    by_path_[path] = hex;
    not_mine_.erase(path);
    dirty_ = true;
  }
  // Called after the block has released mu_, which Save locks again.
  Save();
}

void AssetMap::Save() {
  // Taken before mu_, and held while the file is written. mu_ is held only for the copy, so
  // lookups go on during a slow write.
  std::lock_guard writing(writing_);
  std::map<std::string, std::string> copy;
  {
    // Cleared as the copy is taken, so that a record made while this one is written is saved by
    // its own call, which waits for this one.
    base::WriterLock lock(mu_);
    // A caller that waited on writing_ may find its record already saved with the copy before it,
    // and then has nothing to write.
    if (!dirty_) return;
    copy = by_ref_;
    dirty_ = false;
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
    base::WriterLock lock(mu_);
    // The copy did not reach the disk, so the table counts as unsaved again and the next Save
    // writes it whole.
    dirty_ = true;
  }
}

std::optional<std::string> AssetMap::PathFor(const std::string& ref_hex) {
  Load();
  // Load has released its writer lock by now; taking the reader lock before calling it would
  // deadlock.
  base::ReaderLock lock(mu_);
  auto it = by_ref_.find(ref_hex);
  if (it == by_ref_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> AssetMap::DigestFor(const std::string& path) {
  Load();
  base::ReaderLock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return it->second;
}

void AssetMap::Dismiss(const std::string& path) {
  // Neither loads the table nor marks it dirty, since this set is not part of the file.
  base::WriterLock lock(mu_);
  not_mine_.insert(path);
}

bool AssetMap::Dismissed(const std::string& path) const {
  base::ReaderLock lock(mu_);
  return not_mine_.contains(path);
}

}  // namespace tavry::reconcile
