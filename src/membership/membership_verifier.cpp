/*
 * Answers questions about device keys from one immutable table that a refresh replaces whole.
 * Replace builds the new table first, swaps it in together with the heads under `mu_`, then raises
 * the epoch. Readers either search while holding the lock or, as Lookup does, take a share of the
 * table and search it unlocked.
 */
#include "membership/membership_verifier.h"

namespace tavry::membership {

void MembershipVerifier::Replace(DeviceKeyTable table, vsync::Heads heads) {
  auto next = std::make_shared<const DeviceKeyTable>(std::move(table));
  {
    base::MutexLock lock(mu_);
    table_ = std::move(next);
    heads_ = std::move(heads);
  }
  // Raised only after the swap, so a caller that sees the new number finds the new table or a
  // later one.
  epoch_.fetch_add(1);
}

vsync::Heads MembershipVerifier::ManifestHeads() const {
  base::MutexLock lock(mu_);
  return heads_;
}

std::shared_ptr<const DeviceKeyTable> MembershipVerifier::Table() const {
  base::MutexLock lock(mu_);
  return table_;
}

std::optional<DeviceKey> MembershipVerifier::Lookup(const vsync::DeviceID& device) const {
  const auto table = Table();
  const DeviceKey* k = table->Find(device);
  if (k == nullptr) return std::nullopt;
  return *k;
}

// The two calls on every arriving change look up under the lock rather than share the table.
std::optional<vsync::PubKey> MembershipVerifier::SigningKey(const vsync::DeviceID& device) const {
  base::MutexLock lock(mu_);
  const DeviceKey* k = table_->Find(device);
  // A device on record that may not sign gets nothing here, while RecordedKey still returns its
  // key.
  if (k == nullptr || !k->Signs()) return std::nullopt;
  return k->key;
}

std::optional<vsync::PubKey> MembershipVerifier::RecordedKey(const vsync::DeviceID& device) const {
  base::MutexLock lock(mu_);
  const DeviceKey* k = table_->Find(device);
  if (k == nullptr) return std::nullopt;
  return k->key;
}

bool MembershipVerifier::Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const {
  base::MutexLock lock(mu_);
  const DeviceKey* k = table_->Find(device);
  return k != nullptr && k->Signs() && k->user == user;
}

bool MembershipVerifier::Knows(const vsync::DeviceID& device) const {
  base::MutexLock lock(mu_);
  return table_->Find(device) != nullptr;
}

}  // namespace tavry::membership
