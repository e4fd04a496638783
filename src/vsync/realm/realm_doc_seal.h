// The organisation document sealed for its relay nodes, and its owners-only part sealed inside
// it. Sealed document, integers big-endian:
//
//   0 document generation (4)  4 nonce (24)  28 XChaCha20-Poly1305 of the JSON, with its tag
//
// under DocKey of that generation, the associated data "tavry/realm/doc" followed by the same four
// generation bytes. The document generation's upper 16 bits are the organisation generation whose
// keys seal it (a rotation to G sets G × 65536); the lower 16 re-key within one generation. The
// owners' part is a nonce (24) and the ciphertext of its JSON under the owners' part key of the
// realm, associated data "tavry/realm/doc-owners".
//
//   uint32_t g = uint32_t(realm.gen) << 16;
//   TAVRY_ASSIGN_OR_RETURN(auto sealed, SealRealmDoc(realm.DocKey(g), g, doc));
//   TAVRY_ASSIGN_OR_RETURN(RealmDoc back, OpenRealmDoc(sealed, realm.DocKey(g)));
//
// Thread safety: pure functions (sealing draws a fresh nonce).
#ifndef TAVRY_VSYNC_REALM_REALM_DOC_SEAL_H_
#define TAVRY_VSYNC_REALM_REALM_DOC_SEAL_H_

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/realm/realm.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::vsync {

inline const base::Error ErrNotRealmDoc =
    base::Error::New("vsync: not the realm's document under this key");
// No node's answer is opened beyond this size: it sizes no allocation. Nothing larger is sealed
// either, since no reader would open it.
inline constexpr size_t kMaxSealedRealmDoc = size_t(16) << 20;
inline const base::Error ErrRealmDocTooLarge =
    base::Error::New("vsync: the realm's document is too large to seal");

// The document generation a sealed document names; nothing for fewer than 4 bytes.
std::optional<uint32_t> SealedDocGeneration(base::ByteSpan sealed);

// A JSON writer failure is returned unchanged; ErrRealmDocTooLarge when the sealed form would
// exceed kMaxSealedRealmDoc.
base::Result<std::vector<uint8_t>> SealRealmDoc(const base::Key32& key, uint32_t doc_gen,
                                                const RealmDoc& doc);
// ErrNotRealmDoc for input over kMaxSealedRealmDoc or under 44 bytes, one that does not open
// under `key` with its generation bytes, or JSON that does not read as a document. `people` of an
// opened document is empty when the JSON had none.
base::Result<RealmDoc> OpenRealmDoc(base::ByteSpan sealed, const base::Key32& key);

// As SealRealmDoc.
base::Result<std::vector<uint8_t>> SealOwnersPart(const Realm& realm, const OwnersPart& part);
// An empty part for empty input. ErrNotRealmDoc as OpenRealmDoc has it, with an empty part.
base::Result<OwnersPart> OpenOwnersPart(const Realm& realm, base::ByteSpan sealed);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_DOC_SEAL_H_
