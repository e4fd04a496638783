/*
 * Remembers when attachments and notes were last used, which scope an attachment was fetched from,
 * and the time of the last eviction. Load fills the maps from a JSON file, and the other methods
 * change them in memory and set dirty_ when something differs. Nothing reaches the disk until
 * Persist or PersistUnlessRecent is called. One mutex guards all of it, and it stays held during
 * the write.
 */
#include "reconcile/coordinator/asset_use.h"

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/os_error.h"

namespace tavry::reconcile {
namespace {

constexpr std::string_view kLabel = "assetuse.json";
constexpr std::string_view kFile = "/state/assetuse.json";

// The id `hex` spells when it is exactly N bytes of hex.
template <size_t N>
std::optional<std::array<uint8_t, N>> IdOfHex(const std::string& hex) {
  // The length is checked first so that the decoded bytes fill the array exactly: 64 digits for N
  // = 32, 32 digits for N = 16.
  if (hex.size() != 2 * N) return std::nullopt;
  auto bytes = base::FromHex(hex);
  if (!bytes) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

template <size_t N>
void ReadTimes(const nlohmann::json& j, const char* key,
               std::map<std::array<uint8_t, N>, int64_t>& out) {
  auto it = j.find(key);
  // A missing or mistyped table leaves the map as it was; bad single entries are skipped further
  // down.
  if (it == j.end() || !it->is_object()) return;
  for (const auto& [hex, at] : it->items()) {
    auto id = IdOfHex<N>(hex);
    if (id && at.is_number_integer()) out[*id] = at.template get<int64_t>();
  }
}

template <typename K, typename V>
std::map<std::string, V> ByHex(const std::map<K, V>& in) {
  std::map<std::string, V> out;
  // Different ids have different hex, so emplace drops no entry.
  for (const auto& [k, v] : in) out.emplace(base::Hex(k), v);
  return out;
}

template <typename K>
void Raise(std::map<K, int64_t>& times, const K& key, int64_t at, bool& dirty) {
  // A new key starts at 0, so a first positive time is taken. Times only move forward: after 500,
  // a call with 300 changes nothing and sets no dirty flag.
  int64_t& t = times[key];
  if (at > t) {
    t = at;
    dirty = true;
  }
}

// Erases the entries whose key `keep` turns down; whether any went.
template <typename Map, typename Keep>
bool EraseUnkept(Map& map, const Keep& keep) {
  return std::erase_if(map, [&](const auto& entry) { return !keep(entry.first); }) > 0;
}

}  // namespace

std::unique_ptr<AssetUse> AssetUse::Load(const std::string& cfg_dir, localsettings::Sealer* seal) {
  std::unique_ptr<AssetUse> use(new AssetUse(cfg_dir + std::string(kFile), seal));
  base::MutexLock lock(use->mu_);  // no other thread has it yet; taken for the analysis
  auto text = seal != nullptr ? seal->Read(use->path_, kLabel) : base::ReadFile(use->path_);
  if (!text.ok()) {
    // A missing file is an ordinary first start. After any other error the flag stops
    // PersistLocked from writing, so contents that could not be read are not replaced by an almost
    // empty table.
    use->unreadable_ = !base::Is(text.error(), base::ErrNotExist);
    return use;
  }
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  // Text that is no JSON object gives an empty record without the unreadable flag, so the next
  // save with changes replaces it.
  if (!j.is_object()) return use;
  ReadTimes(j, "assets", use->assets_);
  ReadTimes(j, "notes", use->notes_);
  if (auto scopes = j.find("scopes"); scopes != j.end() && scopes->is_object()) {
    for (const auto& [hex, scope] : scopes->items()) {
      auto ref = IdOfHex<32>(hex);
      auto id = scope.is_string() ? IdOfHex<16>(scope.get<std::string>()) : std::nullopt;
      // Both ids must parse; an entry with one bad half is dropped whole.
      if (ref && id) use->scopes_[*ref] = *id;
    }
  }
  if (auto at = j.find("lastEvict"); at != j.end() && at->is_number_integer()) {
    use->last_evict_ = at->get<int64_t>();
  }
  return use;
}

void AssetUse::TouchAsset(int64_t at_ms, const vsync::AssetRef& ref) {
  base::MutexLock lock(mu_);
  Raise(assets_, ref, at_ms, dirty_);
}

void AssetUse::TouchNote(int64_t at_ms, const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  Raise(notes_, note, at_ms, dirty_);
}

int64_t AssetUse::AssetUsedAt(const vsync::AssetRef& ref) const {
  base::MutexLock lock(mu_);
  auto it = assets_.find(ref);
  // 0 stands for an attachment with no recorded use, which sorts it before those with a positive
  // time.
  return it == assets_.end() ? 0 : it->second;
}

std::vector<vsync::NoteID> AssetUse::NotesOpenedSince(int64_t since_ms) const {
  base::MutexLock lock(mu_);
  std::vector<vsync::NoteID> out;
  for (const auto& [note, at] : notes_) {
    // The bound is inclusive: a note opened exactly at since_ms is listed.
    if (at >= since_ms) out.push_back(note);
  }
  return out;
}

void AssetUse::ForgetAsset(const vsync::AssetRef& ref) {
  base::MutexLock lock(mu_);
  // The sum makes both erasures run. With a short-circuiting "or", a hit in the first map would
  // leave the scope behind.
  if (assets_.erase(ref) + scopes_.erase(ref) > 0) dirty_ = true;
}

void AssetUse::Prune(const std::function<bool(const vsync::AssetRef&)>& keep_asset,
                     const std::function<bool(const vsync::NoteID&)>& keep_note) {
  base::MutexLock lock(mu_);
  // Each result is stored before the three are combined, so that all the maps are pruned. The
  // callbacks run with mu_ held and must not call back into this object.
  const bool assets = EraseUnkept(assets_, keep_asset);
  const bool scopes = EraseUnkept(scopes_, keep_asset);
  const bool notes = EraseUnkept(notes_, keep_note);
  if (assets || scopes || notes) dirty_ = true;
}

void AssetUse::ForgetNote(const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  if (notes_.erase(note) > 0) dirty_ = true;
}

void AssetUse::FetchedFrom(const vsync::AssetRef& ref, const vsync::ScopeID& scope) {
  base::MutexLock lock(mu_);
  auto [it, fresh] = scopes_.emplace(ref, scope);
  // Fetching again from the same scope is no change and causes no write; a different scope
  // replaces the old one.
  if (!fresh && it->second == scope) return;
  it->second = scope;
  dirty_ = true;
}

std::optional<vsync::ScopeID> AssetUse::ScopeOf(const vsync::AssetRef& ref) const {
  base::MutexLock lock(mu_);
  auto it = scopes_.find(ref);
  if (it == scopes_.end()) return std::nullopt;
  return it->second;
}

int64_t AssetUse::LastEvict() const {
  base::MutexLock lock(mu_);
  return last_evict_;
}

void AssetUse::SetLastEvict(int64_t at_ms) {
  base::MutexLock lock(mu_);
  if (last_evict_ == at_ms) return;
  last_evict_ = at_ms;
  dirty_ = true;
}

bool AssetUse::Unreadable() const {
  base::MutexLock lock(mu_);
  return unreadable_;
}

base::Result<void> AssetUse::Persist() {
  base::MutexLock lock(mu_);
  return PersistLocked();
}

base::Result<void> AssetUse::PersistUnlessRecent(int64_t now_ms, int64_t period_ms) {
  base::MutexLock lock(mu_);
  // A last_write_ms_ of 0 holds nothing back. With a last write at 10000 and a period of 5000, a
  // call at 14999 returns at once and one at 15000 goes ahead.
  if (last_write_ms_ != 0 && now_ms - last_write_ms_ < period_ms) return base::Ok();
  auto written = PersistLocked();
  // Moved only on success, so a failed write is tried again by the next call without waiting out
  // the period.
  if (written.ok()) last_write_ms_ = now_ms;
  return written;
}

// The caller must hold mu_. With no changes, or after an unreadable load, it returns Ok without
// writing.
base::Result<void> AssetUse::PersistLocked() {
  if (!dirty_ || unreadable_) return base::Ok();
  base::JsonWriter w;
  w.BeginObject().Field("version", 1);
  w.FieldUnlessEmpty("assets", ByHex(assets_)).FieldUnlessEmpty("notes", ByHex(notes_));
  std::map<std::string, std::string> scopes;
  for (const auto& [ref, scope] : scopes_) scopes.emplace(base::Hex(ref), base::Hex(scope));
  w.FieldUnlessEmpty("scopes", scopes);
  // Left out at 0; Load then keeps the member's initial value.
  if (last_evict_ != 0) w.Field("lastEvict", last_evict_);
  TAVRY_ASSIGN_OR_RETURN(const std::string text, w.EndObject().Finish());
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(path_.substr(0, path_.rfind('/')), 0755));
  TAVRY_RETURN_IF_ERROR(seal_ != nullptr ? seal_->Write(path_, kLabel, text, 0600)
                                         : atomicfile::WriteFile(path_, text, 0600));
  // Reached only after the file is written. The earlier returns on error leave dirty_ set, so the
  // changes go out with a later call.
  dirty_ = false;
  return base::Ok();
}

}  // namespace tavry::reconcile
