// Key material in a scope manifest: each held note's key sealed under the scope's key, once per
// generation, and the signed rotation records that seal a new scope key to each addressee.
//
//   PutNoteKey(doc, note_hex, PackGen(scope_gen, note_gen), sealed).value();
//   for (auto& [gen, offer] : AdoptableScopeKeysFor(doc, scope_hex, {"d:" + device, me}, {}))
//     ...open offer.sealed...
//
// Stored under `noteKeys` / <note hex> / <decimal generation> (bytes, written once) and
// `keyWraps` / <decimal generation> / <rotation id> as `rotation`, `by`, `at`, `sig` and `to`
// (recipient to sealed key). Recipients are "d:<device hex>", a member id, or "s:<parent scope
// hex>"; this file treats them and the sealed keys as opaque. Generations are signed 64-bit
// decimal numbers; other keys are skipped.
//
// Writers record what they are given, the signature unchecked, and commit "scope.membership"
// once; readers visit every concurrent copy, winner first, and only the offer verifies.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_NOTE_KEYS_H_
#define TAVRY_NOTEDOC_MANIFEST_NOTE_KEYS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

// Generation to sealed note key.
using SealedNoteKeys = std::map<int64_t, ByteString>;

// Note hex to its sealed keys; empty keys left out, a later copy replacing an earlier one.
std::map<std::string, SealedNoteKeys> NoteKeys(const Reader& r);
// Written once per note and generation: false for an empty key or when one is recorded.
base::Result<bool> PutNoteKey(Doc& doc, const std::string& note, int64_t gen,
                              const ByteString& sealed);

struct ScopeKeyWrap {
  int64_t gen = 0;
  std::string rotation;  // 32 hex digits of random bytes
  std::string by;        // the rotating member's id
  int64_t at = 0;
  ByteString sig;
  std::map<std::string, ByteString> to;  // recipient to sealed key
  friend bool operator==(const ScopeKeyWrap&, const ScopeKeyWrap&) = default;
};

struct ScopeKeyOffer {
  ByteString sealed;
  std::string to;  // the recipient it was sealed for
  friend bool operator==(const ScopeKeyOffer&, const ScopeKeyOffer&) = default;
};

// "tavry/scope-key-rotation/v1", then scope id, generation, rotation id, signer and time, then
// each recipient of `to` in byte order with its sealed key, all length-prefixed; `sig` is not
// signed.
ByteString ScopeKeyWrapBinding(const std::string& scope_hex, const ScopeKeyWrap& wrap);

// Generation to its records in visiting order: records whose `rotation` is not the id they are
// stored under, or that seal to nobody, are left out, and each rotation id answers once.
std::map<int64_t, std::vector<ScopeKeyWrap>> ScopeKeyWraps(const Reader& r);
// False for an empty rotation id or `to`, or a rotation already listed for `gen`.
base::Result<bool> PutScopeKeyWrap(Doc& doc, int64_t gen, const std::string& rotation,
                                   const std::string& by, int64_t at, const ByteString& sig,
                                   const std::map<std::string, ByteString>& to);

// Accepts or refuses a signer by member id; an empty function accepts everyone.
using SignerTest = std::function<bool(const std::string& by)>;
// Generation to the one sealed key this device may adopt. A record counts when its signer is an
// active member of rank 4 or more whose certificate chain stands, with a 32-byte key under which
// `sig` verifies over the binding for `scope_hex`, and `signer_test` accepts it; records are
// verified before one is kept per rotation id, so a forged copy never hides the real one. Each
// counting record must seal to one of `recipients` (in order of preference) or the generation
// gets no offer; the offer comes from the smallest rotation id.
std::map<int64_t, ScopeKeyOffer> AdoptableScopeKeysFor(const Reader& r,
                                                       const std::string& scope_hex,
                                                       const std::vector<std::string>& recipients,
                                                       const SignerTest& signer_test);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_NOTE_KEYS_H_
