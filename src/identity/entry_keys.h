// The keys a vault's entry in the person set carries for another of the person's devices, in the
// entry's wire form, and the founders it names: a scope's keys map field for field, except that
// a scope's parent and the generations it derives from are never carried (they come back from
// the membership documents), and the founder is carried beside the keys.
//
//   membership::HeldKeys held = ScopesFromWire(entry.scopes);
//   TAVRY_RETURN_IF_ERROR(PinEntryFounders(pins, entry));
//
// Thread safety: pure, but for the pins' own file.
#ifndef TAVRY_IDENTITY_ENTRY_KEYS_H_
#define TAVRY_IDENTITY_ENTRY_KEYS_H_

#include <vector>

#include "base/result.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/founder_pins.h"
#include "vsync/person/person_records.h"

namespace tavry::identity {

// One element per scope, its founder empty.
std::vector<vsync::ScopeKeysWire> ScopesToWire(const membership::HeldKeys& held);
// The scopes by id; a later element for the same scope replaces an earlier one. Founders are
// dropped, and no parent is set.
membership::HeldKeys ScopesFromWire(const std::vector<vsync::ScopeKeysWire>& wire);

// Pins the entry's founder for the vault's home, then each carried scope's founder for its scope
// (the home's own element left out: the entry's founder speaks for it). An empty founder pins
// nothing. The first refusal (another founder pinned already, a key that is not 32 bytes) or
// write error stops it.
base::Result<void> PinEntryFounders(membership::FounderPins& pins, const vsync::VaultEntry& entry);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_ENTRY_KEYS_H_
