/*
 * Converts held scope keys to and from the list a vault entry carries, and pins the founders such
 * an entry names.
 */
#include "identity/entry_keys.h"

namespace tavry::identity {

// Leaves `founder` unset in each element, so PinEntryFounders gets one only if the caller fills it
// in.
std::vector<vsync::ScopeKeysWire> ScopesToWire(const membership::HeldKeys& held) {
  std::vector<vsync::ScopeKeysWire> wire;
  wire.reserve(held.size());
  for (const auto& [scope, keys] : held) {
    vsync::ScopeKeysWire w;
    w.scope = scope;
    w.gen = keys.gen;
    w.keys = keys.keys;
    w.vault = keys.vault;
    w.realm_claim = keys.realm_claim;
    w.bucket_admin = keys.bucket_admin;
    w.bucket_admin_from = keys.bucket_admin_from;
    wire.push_back(std::move(w));
  }
  return wire;
}

// `founder` is not carried over. For a scope listed twice the later element wins whole: gen 3,
// then gen 2, leaves gen 2.
membership::HeldKeys ScopesFromWire(const std::vector<vsync::ScopeKeysWire>& wire) {
  membership::HeldKeys held;
  for (const vsync::ScopeKeysWire& w : wire) {
    vsync::ScopeKeys keys;
    keys.gen = w.gen;
    keys.keys = w.keys;
    keys.vault = w.vault;
    keys.realm_claim = w.realm_claim;
    keys.bucket_admin = w.bucket_admin;
    keys.bucket_admin_from = w.bucket_admin_from;
    held[w.scope] = std::move(keys);
  }
  return held;
}

// Stops at the first error; founders pinned before it are not taken back here.
base::Result<void> PinEntryFounders(membership::FounderPins& pins, const vsync::VaultEntry& entry) {
  auto pin = [&](const gob::Bytes& founder, const vsync::ScopeID& scope) -> base::Result<void> {
    if (founder.empty()) return base::Ok();
    TAVRY_ASSIGN_OR_RETURN(bool added, pins.Set(founder, scope));
    (void)added;
    return base::Ok();
  };
  TAVRY_RETURN_IF_ERROR(pin(entry.founder, entry.vault_id));
  for (const vsync::ScopeKeysWire& w : entry.scopes) {
    // The vault's own scope is pinned above from `entry.founder`; a founder in its element is
    // ignored, even when `entry.founder` is empty.
    if (w.scope == entry.vault_id) continue;
    TAVRY_RETURN_IF_ERROR(pin(w.founder, w.scope));
  }
  return base::Ok();
}

}  // namespace tavry::identity
