/*
 * Keeps a sealed list of rotated-out buckets, keyed by rendezvous id, with the seeds needed to
 * open them again and an expiry for each. Record adds an entry, Pending hands out those still
 * worth trying, Tried and Drained count attempts, and Done removes the entry. The records are read
 * from disk on first use and rewritten after changes; the attempt counts live in memory, so a
 * restart begins them anew. One mutex guards both maps, and the Locked helpers expect it to be
 * held.
 */
#include "syncround/orphan_buckets.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "membership/scopes/scope_ids.h"
#include "statefile/statefile.h"

namespace tavry::syncround {
namespace {

constexpr char kLabel[] = "state/orphans.json";
constexpr int kVersion = 1;
// A file past this is not one this list wrote.
constexpr size_t kMaxFileBytes = 1 << 20;

// Exactly N bytes or nothing: for N = 32 the text must be 64 hex digits, so an empty or shortened
// field gives nullopt rather than a partly filled key.
template <size_t N>
std::optional<std::array<uint8_t, N>> FixedHex(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::string Text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Empty fields are left out, and FromJson reads a missing one back as empty, so a record survives
// the round trip unchanged.
nlohmann::json ToJson(const OrphanRecord& r) {
  nlohmann::json j = {{"at", r.at}};
  if (!r.seed.empty()) j["seed"] = r.seed;
  if (!r.scope.empty()) j["scope"] = r.scope;
  if (!r.admin_seed.empty()) j["adminSeed"] = r.admin_seed;
  if (!r.bucket_admin.empty()) j["bucketAdmin"] = r.bucket_admin;
  return j;
}

// Without a positive integer expiry the whole record is refused, since both ageing and eviction go
// by it. Other fields that are missing or not strings just come back empty.
std::optional<OrphanRecord> FromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto at = j.find("at");
  if (at == j.end() || !at->is_number_integer() || at->get<int64_t>() <= 0) return std::nullopt;
  return OrphanRecord{at->get<int64_t>(), Text(j, "seed"), Text(j, "adminSeed"), Text(j, "scope"),
                      Text(j, "bucketAdmin")};
}

}  // namespace

// Reverses what Record stores: the first 32 bytes of an Ed25519 private key are its seed, from
// which the full pair is derived again.
std::optional<vsync::RendezvousKey> KeyFromSeedHex(std::string_view text) {
  std::optional<std::array<uint8_t, 32>> seed = FixedHex<32>(text);
  if (!seed) return std::nullopt;
  base::Ed25519Pair pair = base::Ed25519FromSeed(*seed);
  vsync::RendezvousKey key;
  std::copy(pair.pub.begin(), pair.pub.end(), key.pub.begin());
  key.priv = std::move(pair.priv);
  return key;
}

std::optional<vsync::PubKey> OrphanRecord::BucketAdmin() const {
  return FixedHex<32>(bucket_admin);
}

void OrphanBuckets::Record(const vsync::RendezvousKey& rendezvous,
                           const std::optional<vsync::AdminKeyPair>& admin,
                           const vsync::ScopeID& scope, base::ByteSpan bucket_admin, int64_t now) {
  OrphanRecord record;
  record.at = now + kOrphanExpiryMs;
  record.seed = base::Hex(std::span(rendezvous.priv.span()).first(32));
  if (admin) record.admin_seed = base::Hex(std::span(admin->priv.span()).first(32));
  record.scope = membership::HexScope(scope);
  // Any other length leaves the field empty, and BucketAdmin() then answers nullopt.
  if (bucket_admin.size() == 32) record.bucket_admin = base::Hex(bucket_admin);
  base::MutexLock lock(mu_);
  LoadLocked();
  auto [it, added] = records_.try_emplace(rendezvous.ID(), record);
  if (!added) {
    // Recording the same bucket again can't extend its life: with 500 held, a new expiry of 600 is
    // dropped and one of 400 replaces the whole record.
    if (record.at >= it->second.at) return;
    it->second = std::move(record);
  }
  // The earliest expiry goes first, which can be the record just added.
  while (records_.size() > kMaxOrphans) {
    auto oldest =
        std::min_element(records_.begin(), records_.end(),
                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    records_.erase(oldest);
  }
  SaveLocked();
}

std::map<vsync::Hash32, OrphanRecord> OrphanBuckets::Pending(int64_t now) {
  base::MutexLock lock(mu_);
  LoadLocked();
  const size_t before = records_.size();
  // A record outlives its expiry by kOrphanKeptMs. Spent ones are returned too; Spent() tells them
  // apart.
  std::erase_if(records_, [now](const auto& r) { return r.second.at < now - kOrphanKeptMs; });
  if (records_.size() != before) SaveLocked();
  return records_;
}

// Counts one attempt and returns true from the kDrainAttempts-th on.
bool OrphanBuckets::Tried(const vsync::Hash32& rendezvous) {
  base::MutexLock lock(mu_);
  return ++tries_[rendezvous] >= kDrainAttempts;
}

void OrphanBuckets::Drained(const vsync::Hash32& rendezvous) {
  base::MutexLock lock(mu_);
  // Uses up the attempts at once but keeps the record, which stays until Done or until Pending
  // ages it out.
  tries_[rendezvous] = kDrainAttempts;
}

bool OrphanBuckets::Spent(const vsync::Hash32& rendezvous) const {
  base::MutexLock lock(mu_);
  auto it = tries_.find(rendezvous);
  return it != tries_.end() && it->second >= kDrainAttempts;
}

// Several records may share a scope, so a spent one doesn't end the search; one with attempts left
// is enough.
bool OrphanBuckets::Draining(const vsync::ScopeID& scope) const {
  const std::string hex = membership::HexScope(scope);
  base::MutexLock lock(mu_);
  LoadLocked();
  for (const auto& [id, record] : records_) {
    if (record.scope != hex) continue;
    auto tries = tries_.find(id);
    if (tries == tries_.end() || tries->second < kDrainAttempts) return true;
  }
  return false;
}

void OrphanBuckets::Done(const vsync::Hash32& rendezvous) {
  base::MutexLock lock(mu_);
  LoadLocked();
  if (records_.erase(rendezvous) > 0) SaveLocked();
}

std::map<vsync::Hash32, OrphanRecord> OrphanBuckets::All() const {
  base::MutexLock lock(mu_);
  LoadLocked();
  return records_;
}

void OrphanBuckets::LoadLocked() const {
  if (loaded_) return;
  // Set before reading, so a failed read isn't repeated: the list starts empty and the next
  // successful save replaces the file.
  loaded_ = true;
  base::Result<std::string> text = seal_->Read(path_, kLabel);
  if (!text.ok()) {
    // A plain file where the sealed one belongs is damaged too: its seeds were never this
    // device's to read.
    if (base::Is(text.error(), statefile::ErrMalformed) ||
        base::Is(text.error(), statefile::ErrOtherFile)) {
      base::Logf("[cloud] the rotated-bucket list is damaged and was ignored: {}",
                 text.error().Text());
    }
    return;
  }
  if (text->size() > kMaxFileBytes) {
    base::Logf("[cloud] the rotated-bucket list is damaged and was ignored: {} bytes",
               text->size());
    return;
  }
  // With exceptions off, bad JSON comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded()) {
    base::Logf("[cloud] the rotated-bucket list is damaged and was ignored: not JSON");
    return;
  }
  if (!doc.is_object() || !doc.contains("buckets") || !doc["buckets"].is_object()) return;
  for (const auto& [key, value] : doc["buckets"].items()) {
    if (records_.size() >= kMaxOrphans) break;
    std::optional<vsync::Hash32> id = FixedHex<32>(key);
    std::optional<OrphanRecord> record = FromJson(value);
    // A key that is not 64 hex digits names no bucket: left out, and gone at the next save.
    if (id && record) records_[*id] = std::move(*record);
  }
}

void OrphanBuckets::SaveLocked() const {
  nlohmann::json buckets = nlohmann::json::object();
  for (const auto& [id, record] : records_) buckets[base::Hex(id)] = ToJson(record);
  const nlohmann::json doc = {{"version", kVersion}, {"buckets", std::move(buckets)}};
  // The seeds open the old buckets: without a device key to seal them to they stay in memory.
  if (!seal_->Current().Sealing()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (ec) return;
  if (auto wrote = seal_->Write(path_, kLabel, doc.dump(), 0600); !wrote.ok()) {
    base::Logf("[cloud] the rotated-bucket list could not be written: {}", wrote.error().Text());
  }
}

}  // namespace tavry::syncround
