#include "notedoc/manifest/rejections.h"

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
  return Binding("tavry/record-rejection/v1")
      .Bytes(founder)
      .Text(note)
      .Text(hash)
      .Text(by)
      .Text(why)
      .Time(at)
      .Done();
}

RejectionMap RawRejections(const Reader& r) {
  RejectionMap out;
  EachNestedEntry(r, "rejected", [&](const std::string& note, const std::string& hash, ObjId e) {
    out[note].try_emplace(hash, Rejection{.by = Str(r, e, "by"),
                                          .at = MaxInt(r, e, "at"),
                                          .why = Str(r, e, "why"),
                                          .sig = BytesOf(r, e, "sig")});
  });
  return out;
}

base::Result<bool> RejectBy(Doc& doc, const std::string& note, const std::string& hash,
                            const std::string& by, const std::string& why, int64_t at,
                            std::span<const uint8_t, 64> key) {
  RejectionMap raw = RawRejections(doc);
  if (auto it = raw.find(note); it != raw.end() && it->second.contains(hash)) return false;
  ByteString founder = Founder(doc);
  if (founder.size() != 32) return ErrNoFounder;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"rejected", note, hash}));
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
  RejectionMap raw = RawRejections(r);
  if (raw.empty()) return out;
  StatementSigners signers(r, founder);
  for (const auto& [note, chunks] : raw) {
    for (const auto& [hash, rej] : chunks) {
      const Member* by = signers.At(rej.by, rej.at, kRejectingRank);
      if (by == nullptr) continue;
      if (!base::Ed25519Verify(by->sign_pub,
                               RejectionBinding(founder, note, hash, rej.by, rej.why, rej.at),
                               rej.sig)) {
        continue;
      }
      out[note].emplace(hash, rej);
    }
  }
  return out;
}

RejectionMap Rejections(const Reader& r) { return RejectionsUnder(r, Founder(r)); }

std::string RejectionVandalized(const Reader& before, const Reader& after) {
  RejectionMap was = RawRejections(before);
  if (was.empty()) return "";
  RejectionMap now = RawRejections(after);
  for (const auto& [note, chunks] : was) {
    auto kept = now.find(note);
    for (const auto& [hash, rej] : chunks) {
      bool same = kept != now.end() && kept->second.contains(hash) && kept->second.at(hash) == rej;
      if (!same) return fmt::format("the rejection of record {} of {}", hash, note);
    }
  }
  return "";
}

}  // namespace tavry::notedoc
