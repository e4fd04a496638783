/*
 * Turns a relay node's records into a verified chain of generations, and a verified chain into a
 * pin. Text goes through an exact reader for the encoder's own form first and the general JSON
 * reader second. ExtendRealmChain checks one record against the links already accepted, and
 * VerifyRealmChain repeats that step from an empty chain. A link joins the chain only after all
 * its checks pass, so later steps may index and hash earlier links without checking them again.
 */
#include "vsync/realm/realm_chain.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/crypto.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "vsync/realm/internal/json_read.h"
#include "vsync/realm/internal/json_write.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync {
namespace {

base::Error ChainError(std::string_view what) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrRealmChain.Text(), what), ErrRealmChain);
}

// Checks that `link` may follow the accepted links; answers the key its continuity must verify
// under, or the failure.
base::Result<PubKey> VerifyingKey(const RealmLink& link, const RealmChain& chain,
                                  const Hash32& previous_hash) {
  if (chain.links.empty()) {
    // Generation 0 has no predecessor, so its fields must point at itself. Since `sign` equals
    // `realm` here, returning `sign` means the organisation key verifies its own first link.
    if (link.sign != link.realm || link.root != link.list || !IsZero(link.prev) ||
        link.signed_by != 0 || link.reroot) {
      return ChainError("generation 0 is not the realm's own");
    }
    return link.sign;
  }
  const RealmLink& previous = chain.links.back();
  if (link.realm != previous.realm || link.list != previous.list || link.prev != previous_hash) {
    return ChainError(
        fmt::format("generation {} does not continue generation {}", link.gen, previous.gen));
  }
  // ExtendRealmChain has already matched `gen` to the number of links, so `signed_by < gen` also
  // keeps the index below in range. For generation 3, an ordinary link must state 2, a reroot may
  // state 0, 1 or 2, and 3 is refused either way.
  if (link.signed_by >= link.gen || (!link.reroot && link.signed_by != link.gen - 1)) {
    return ChainError(
        fmt::format("generation {} is signed by generation {}", link.gen, link.signed_by));
  }
  return chain.links[link.signed_by].sign;
}

// Reads the text EncodeRealmRecord writes, without building a document: a chain of hundreds of
// records is read at every check, and the general reader's document costs more than the check's
// signatures. Any other text, however close, is left to the general reader (nothing here accepts
// what it would refuse, or reads anything differently).
class WrittenRecord {
 public:
  explicit WrittenRecord(std::string_view text) : text_(text) {}

  std::optional<RealmRecord> Read() {
    RealmRecord record;
    if (!Take(R"({"link":)") || !Bytes(record.link) || !Take(R"(,"cont":)") ||
        !Bytes(record.cont) || !Take(R"(,"vaults":)") || !Marks(record.vaults) || !Take("}") ||
        at_ != text_.size()) {
      return std::nullopt;
    }
    return record;
  }

 private:
  // A mismatch leaves `at_` where it was, which lets callers try "null" first and another form
  // next. `at_` moves only over matched text, so it never passes the end and substr cannot throw.
  bool Take(std::string_view part) {
    if (text_.substr(at_, part.size()) != part) return false;
    at_ += part.size();
    return true;
  }
  // A Base64 string, or null for none.
  bool Bytes(std::vector<uint8_t>& out) {
    if (Take("null")) return true;
    if (!Take("\"")) return false;
    const size_t end = text_.find('"', at_);
    if (end == std::string_view::npos) return false;
    std::string_view b64 = text_.substr(at_, end - at_);
    // A backslash fails this test, so a string with escapes goes to the general reader instead of
    // being decoded here. It also covers an escaped quote, at which the search above would have
    // stopped too early.
    if (!std::all_of(b64.begin(), b64.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
        })) {
      return false;
    }
    std::optional<std::vector<uint8_t>> bytes = base::FromBase64(b64);
    if (!bytes) return false;
    out = std::move(*bytes);
    at_ = end + 1;
    return true;
  }
  // A number from 0 to 255 as JSON writes it (no sign, no leading zero, no fraction).
  bool Byte(uint8_t& out) {
    size_t digits = 0;
    unsigned value = 0;
    // Up to four digits are read so that a number like 1000 is seen as too long instead of being
    // cut to 100. "0" passes and "01" does not; for "1.0" the point is left over and the caller's
    // next Take fails.
    while (at_ + digits < text_.size() && digits < 4 &&
           std::isdigit(static_cast<unsigned char>(text_[at_ + digits]))) {
      value = value * 10 + unsigned(text_[at_ + digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text_[at_] == '0')) {
      return false;
    }
    at_ += digits;
    out = uint8_t(value);
    return true;
  }
  // A non-empty array of 32-number arrays, or null for none.
  bool Marks(std::vector<Hash32>& out) {
    if (Take("null")) return true;
    if (!Take("[")) return false;
    // The body runs before any test for the closing bracket, so "[]" fails here and is left to the
    // general reader, which reads it as an empty set.
    do {
      Hash32& mark = out.emplace_back();
      if (!Take("[")) return false;
      for (size_t i = 0; i < mark.size(); ++i) {
        if ((i > 0 && !Take(",")) || !Byte(mark[i])) return false;
      }
      if (!Take("]")) return false;
    } while (Take(","));
    return Take("]");
  }

  // Only a view: the caller's text must outlive the reader.
  const std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::string EncodeRealmRecord(const RealmRecord& record) {
  base::JsonWriter w;
  w.BeginObject();
  internal::BytesOrNull(w, "link", record.link);
  internal::BytesOrNull(w, "cont", record.cont);
  if (record.vaults.empty()) {
    w.Key("vaults").Null();
  } else {
    internal::WriteHashes(w, "vaults", record.vaults);
  }
  w.EndObject();
  return w.Finish().value();  // holds no number that could fail
}

base::Result<RealmRecord> DecodeRealmRecord(std::string_view json) {
  // A failed quick read is no verdict on the text: added spaces, another key order or an empty
  // array all land in the general reader below. There, a missing field stays empty.
  if (std::optional<RealmRecord> written = WrittenRecord(json).Read()) return *written;
  std::optional<internal::Json> obj = internal::ParseObject(json);
  RealmRecord record;
  if (!obj || !internal::ReadField(*obj, "link", record.link) ||
      !internal::ReadField(*obj, "cont", record.cont) ||
      !internal::ReadField(*obj, "vaults", record.vaults)) {
    return ErrNotRealmRecord;
  }
  return record;
}

std::optional<PubKey> RealmChain::SignKeyOf(uint32_t gen) const {
  if (gen >= links.size()) return std::nullopt;
  return links[gen].sign;
}

bool RealmChain::Registered(const VaultID& vault) const {
  // Any link's `realm` would do, since VerifyingKey holds it equal along the chain. The search is
  // linear and so does not depend on the set being sorted.
  Hash32 mark = RealmVaultMark(Head().realm, vault);
  const std::vector<Hash32>& set = sets.back();
  return std::find(set.begin(), set.end(), mark) != set.end();
}

base::Result<void> ExtendRealmChain(RealmChain& chain, const RealmRecord& record) {
  const size_t i = chain.links.size();
  base::Result<RealmLink> decoded = DecodeRealmLink(record.link);
  if (!decoded.ok()) return ChainError(fmt::format("record {}: {}", i, decoded.error().Text()));
  const RealmLink& link = *decoded;
  // Keeps index and generation the same number throughout the chain, which SignKeyOf, VerifyingKey
  // and the pin rely on.
  if (link.gen != i) return ChainError(fmt::format("record {} states generation {}", i, link.gen));
  // The continuity signature covers only the link's hash; this comparison is what ties the
  // record's separate vault list to the signed link.
  if (RealmVaultSetHash(record.vaults) != link.vaults) {
    return ChainError(
        fmt::format("generation {}'s register set does not match its link", link.gen));
  }
  const Hash32 previous_hash = chain.links.empty() ? Hash32{} : chain.links.back().Hash();
  TAVRY_ASSIGN_OR_RETURN(PubKey key, VerifyingKey(link, chain, previous_hash));
  if (record.cont.size() != 64 ||
      !base::Ed25519Verify(key, internal::ContinuityMessage(link.Hash()), record.cont)) {
    return ChainError(fmt::format("generation {}'s continuity signature", link.gen));
  }
  // The only writes to `chain`, after every check, so a refused record changes nothing. Both
  // vectors must grow together, or sets.back() would no longer belong to Head().
  chain.links.push_back(link);
  chain.sets.push_back(record.vaults);
  return base::Ok();
}

base::Result<RealmChain> VerifyRealmChain(std::span<const RealmRecord> records) {
  // An empty chain would break Head(), which needs at least one link.
  if (records.empty()) return ChainError("no records");
  RealmChain chain;
  chain.links.reserve(records.size());
  chain.sets.reserve(records.size());
  for (const RealmRecord& record : records) TAVRY_RETURN_IF_ERROR(ExtendRealmChain(chain, record));
  return chain;
}

bool RealmChainPin::Extends(const RealmChain& chain) const {
  // Bounds both lookups below: `gen` as an index, and the number of pinned keys as the loop's
  // limit.
  if (gen >= chain.links.size() || signs.size() > chain.links.size()) return false;
  if (chain.links[gen].Hash() != head) return false;
  for (size_t k = 0; k < signs.size(); ++k) {
    if (chain.links[k].sign != signs[k]) return false;
  }
  // Starts above the pinned head because links up to it are already settled by the hash. With a
  // pin at generation 2, a reroot at 4 signed by 1 is refused, while one signed by 2 or 3 passes.
  for (size_t g = size_t(gen) + 1; g < chain.links.size(); ++g) {
    if (chain.links[g].reroot && chain.links[g].signed_by < gen) return false;
  }
  return true;
}

RealmChainPin PinOf(const RealmChain& chain) {
  const RealmLink& head = chain.Head();
  RealmChainPin pin;
  pin.gen = head.gen;
  pin.head = head.Hash();
  pin.tag = head.tag;
  pin.owners = head.owners;
  pin.signs.reserve(chain.links.size());
  for (const RealmLink& link : chain.links) pin.signs.push_back(link.sign);
  return pin;
}

}  // namespace tavry::vsync
