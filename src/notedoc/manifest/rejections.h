// Rejections of stored change records (chunks): an owner, maintainer or admin signs that the
// chunk `hash` of note `note` must be dropped or refused, and every device that verifies the
// statement honours it. Stored under `rejected` / <note id> / <chunk hash> as `by`, `at`, `why`
// and `sig`.
//
//   RejectBy(doc, note, hash, my_id, "refused by every device", now, my_sign_priv).value();
//   for (auto& [note, chunks] : RejectionsUnder(doc, pinned_founder)) { ...drop chunks... }
//
// A rejection that counts is recorded once per chunk; one that does not (nobody who may reject
// signed it) gives way to the next rightful one. Readers never fail.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_REJECTIONS_H_
#define TAVRY_NOTEDOC_MANIFEST_REJECTIONS_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct Rejection {
  std::string by{};  // the rejecting member's user id
  int64_t at = 0;
  std::string why{};
  ByteString sig{};
  friend bool operator==(const Rejection&, const Rejection&) = default;
};

// Note id to chunk hash to its rejection.
using RejectionMap = std::map<std::string, std::map<std::string, Rejection>>;

// "tavry/record-rejection/v1", founder key, note id, chunk hash, signer, reason and time.
ByteString RejectionBinding(std::span<const uint8_t> founder, const std::string& note,
                            const std::string& hash, const std::string& by, const std::string& why,
                            int64_t at);

// Signs with `key` (the signer's 64-byte Ed25519 private key) and records the rejection. False
// when the chunk already carries one that counts under the manifest's founder. Error before
// writing: "notedoc: this device does not know the scope's founder yet".
base::Result<bool> RejectBy(Doc& doc, const std::string& note, const std::string& hash,
                            const std::string& by, const std::string& why, int64_t at,
                            std::span<const uint8_t, 64> key);

// Every recorded rejection unchecked; of concurrent copies of one chunk's entry, the first read.
RejectionMap RawRejections(const Reader& r);
// The rejections that count under `founder` (none unless 32 bytes): signed by a member of rank
// 4 or more whose chain leads back to `founder` and who had not been removed at the signed time,
// under that member's key over the binding with `founder`. Of concurrent copies of one chunk's
// entry, the first that counts.
RejectionMap RejectionsUnder(const Reader& r, std::span<const uint8_t> founder);
// RejectionsUnder the manifest's own founder.
RejectionMap Rejections(const Reader& r);

// "the rejection of record <hash> of <note>" for the first rejection of `before`, in note and
// hash order, that counts there and that `after` lacks or records otherwise (compared as
// recorded); empty when none.
std::string RejectionVandalized(const Reader& before, const Reader& after);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_REJECTIONS_H_
