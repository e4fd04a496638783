/*
 * Records signed rejections of a note's chunks and decides which of them count. Concurrent writes
 * can leave several copies of one entry, so `AllRejections` gathers every copy and the other
 * functions choose among them. `RejectionsUnder` keeps, per chunk, the first copy whose signer
 * held the needed rank at the stated time and whose signature verifies. `RejectBy` uses that view
 * to see whether a rejection is already in place, and `RejectionVandalized` uses it to tell which
 * losses matter.
 */
#include "notedoc/manifest/rejections.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "fmt/format.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/entries.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/statement_signers.h"

namespace tavry::notedoc {

namespace {

constexpr int kRejectingRank = 4;

}  // namespace

ByteString RejectionBinding(std::span<const uint8_t> founder, const std::string& note,
                            const std::string& hash, const std::string& by, const std::string& why,
                            int64_t at) {
  // Every stored part except the signature is bound, along with the founder, note and chunk hash.
  // An entry moved to another chunk, or read under another founder, therefore fails to verify.
  return Binding("tavry/record-rejection/v1")
      .Bytes(founder)
      .Text(note)
      .Text(hash)
      .Text(by)
      .Text(why)
      .Time(at)
      .Done();
}

namespace {

// Note id to chunk hash to every copy of its entry, the winner first.
using RejectionCopies = std::map<std::string, std::map<std::string, std::vector<Rejection>>>;

RejectionCopies AllRejections(const Reader& r) {
  RejectionCopies out;
  EachNestedEntry(r, "rejected", [&](const std::string& note, const std::string& hash, ObjId e) {
    out[note][hash].push_back(Rejection{.by = Str(r, e, "by"),
                                        .at = MaxInt(r, e, "at"),
                                        .why = Str(r, e, "why"),
                                        .sig = BytesOf(r, e, "sig")});
  });
  return out;
}

}  // namespace

RejectionMap RawRejections(const Reader& r) {
  RejectionMap out;
  for (auto& [note, chunks] : AllRejections(r)) {
    // Takes the winning copy without checking its signature. `front()` always exists, since a hash
    // enters the map only together with its first copy.
    for (auto& [hash, copies] : chunks) out[note].emplace(hash, std::move(copies.front()));
  }
  return out;
}

base::Result<bool> RejectBy(Doc& doc, const std::string& note, const std::string& hash,
                            const std::string& by, const std::string& why, int64_t at,
                            std::span<const uint8_t, 64> key) {
  ByteString founder = Founder(doc);
  if (founder.size() != 32) return ErrNoFounder;
  // An entry nobody could have signed holds no place: a rightful rejection goes over it.
  RejectionMap counting = RejectionsUnder(doc, founder);
  // A rejection that counts is left as it is, with its signer, time and reason; a second one
  // changes nothing and makes no commit.
  if (auto it = counting.find(note); it != counting.end() && it->second.contains(hash)) {
    return false;
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"rejected", note, hash}));
  // Signs the very values put below. Storing any of them differently would make the entry fail its
  // own check.
  std::array<uint8_t, 64> sig =
      base::Ed25519Sign(key, RejectionBinding(founder, note, hash, by, why, at));
  doc.Put(entry, "by", crdt::NewStr(by));
  doc.Put(entry, "at", crdt::NewInt(at));
  doc.Put(entry, "why", crdt::NewStr(why));
  doc.Put(entry, "sig", crdt::NewBytes(ByteString(sig.begin(), sig.end())));
  CommitMembership(doc);
  return true;
}

RejectionMap RejectionsUnder(const Reader& r, std::span<const uint8_t> founder) {
  RejectionMap out;
  if (founder.size() != 32) return out;
  RejectionCopies all = AllRejections(r);
  // With nothing to judge, the signers are not worked out at all.
  if (all.empty()) return out;
  StatementSigners signers(r, founder);
  auto counts = [&](const std::string& note, const std::string& hash, const Rejection& rej) {
    // The entry's own claimed time selects the member's standing, and the same time is in the
    // signed message, so moving it to a date when the signer had the rank breaks the signature.
    const Member* by = signers.At(rej.by, rej.at, kRejectingRank);
    return by != nullptr &&
           base::Ed25519Verify(by->sign_pub,
                               RejectionBinding(founder, note, hash, rej.by, rej.why, rej.at),
                               rej.sig);
  };
  for (const auto& [note, chunks] : all) {
    for (const auto& [hash, copies] : chunks) {
      for (const Rejection& rej : copies) {
        if (!counts(note, hash, rej)) continue;
        out[note].emplace(hash, rej);
        // The first copy that counts settles the chunk. If the winner is badly signed and the
        // second copy is good, the second is kept here, while `RawRejections` would return the
        // winner.
        break;
      }
    }
  }
  return out;
}

RejectionMap Rejections(const Reader& r) { return RejectionsUnder(r, Founder(r)); }

std::string RejectionVandalized(const Reader& before, const Reader& after) {
  RejectionCopies was = AllRejections(before);
  if (was.empty()) return "";
  RejectionCopies now = AllRejections(after);
  // Filled only once a copy is found missing, so a change that keeps every copy costs no signature
  // checks.
  std::optional<RejectionMap> counting;
  for (const auto& [note, chunks] : was) {
    for (const auto& [hash, copies] : chunks) {
      const std::vector<Rejection>* there = nullptr;
      if (auto n = now.find(note); n != now.end()) {
        if (auto h = n->second.find(hash); h != n->second.end()) there = &h->second;
      }
      for (const Rejection& rej : copies) {
        // Position does not matter: a copy that lost its winning place but is still among the
        // later ones is not missing.
        if (there != nullptr && std::find(there->begin(), there->end(), rej) != there->end()) {
          continue;
        }
        // Only what counts is protected: an entry nobody could sign may give way to one that does.
        if (!counting) counting = Rejections(before);
        auto n = counting->find(note);
        // Judged by the state before the change, so removing the signer in the same change cannot
        // strip the rejection of its protection. Only the copy chosen for the chunk is compared;
        // other copies may disappear.
        if (n != counting->end() && n->second.contains(hash) && n->second.at(hash) == rej) {
          return fmt::format("the rejection of record {} of {}", hash, note);
        }
      }
    }
  }
  return "";
}

}  // namespace tavry::notedoc
