/*
 * Turns a pending cut record into bytes and back, with a version and a flags byte first and two
 * length-prefixed fields only when a restore follows. The encoder and decoder must keep the same
 * field order, since nothing in the bytes names a field.
 */
#include "vsync/docstore/pending_cut.h"

#include "base/uvarint.h"

namespace tavry::vsync {
namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kWorkedOut = 1, kHasRestore = 2;

void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  base::AppendUvarint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads one length-prefixed field from the front of `in`, which moves past it.
bool TakeBytes(base::ByteSpan& in, std::vector<uint8_t>& into) {
  auto n = base::ReadUvarint<base::UvarintForms::kMinimal>(in);
  // Comparing with what is left after the prefix avoids adding to an untrusted length, which could
  // wrap. With 5 bytes left and a 1-byte prefix, a length of 4 passes and 5 is refused.
  if (!n || n->value > in.size() - n->size) return false;
  in = in.subspan(n->size);
  into.assign(in.begin(), in.begin() + static_cast<ptrdiff_t>(n->value));
  in = in.subspan(n->value);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePendingCut(const PendingCutBody& body) {
  // Both flags set give 3. A body with has_restore but not worked_out gives 2, which
  // DecodePendingCut refuses.
  std::vector<uint8_t> out{
      kVersion, uint8_t((body.worked_out ? kWorkedOut : 0) | (body.has_restore ? kHasRestore : 0))};
  if (body.has_restore) {
    PutBytes(out, body.had);
    PutBytes(out, body.base);
  }
  return out;
}

std::optional<PendingCutBody> DecodePendingCut(base::ByteSpan data) {
  if (data.size() < 2 || data[0] != kVersion || (data[1] & ~(kWorkedOut | kHasRestore)) != 0) {
    return std::nullopt;
  }
  PendingCutBody body;
  body.worked_out = (data[1] & kWorkedOut) != 0;
  body.has_restore = (data[1] & kHasRestore) != 0;
  // A restore is only known once it was worked out.
  if (body.has_restore && !body.worked_out) return std::nullopt;
  base::ByteSpan rest = data.subspan(2);
  if (body.has_restore && (!TakeBytes(rest, body.had) || !TakeBytes(rest, body.base))) {
    return std::nullopt;
  }
  if (!rest.empty()) return std::nullopt;
  return body;
}

}  // namespace tavry::vsync
