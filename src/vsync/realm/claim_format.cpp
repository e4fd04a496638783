/*
 * Builds the byte strings that claim and certificate signatures cover, and recognises the two "RC"
 * forms. Each message is its own label, a zero byte and then the raw fields with no lengths
 * between them, so signer and verifier must pass fields of the same widths.
 */
#include "vsync/realm/claim_format.h"

namespace tavry::vsync::claim_format {
namespace {
constexpr uint8_t kZero = 0;
}  // namespace

bool IsGenForm(base::ByteSpan claim) {
  // Checking the length first keeps the reads of bytes 0 to 2 in bounds.
  if (claim.size() != kFormC && claim.size() != kFormD) return false;
  uint8_t version = claim.size() == kFormC ? kVersionC : kVersionD;
  return claim[0] == 'R' && claim[1] == 'C' && claim[kRCVersion] == version;
}

std::vector<uint8_t> ClaimMessage(const VaultID& vault) {
  return base::Concat({base::Bytes(kClaimLabel), {&kZero, 1}, vault});
}

std::vector<uint8_t> TimedClaimMessage(const VaultID& vault, base::ByteSpan time) {
  return base::Concat({base::Bytes(kClaimLabel), {&kZero, 1}, vault, time});
}

std::vector<uint8_t> ClaimCertMessage(base::ByteSpan claimer, base::ByteSpan until) {
  return base::Concat({base::Bytes(kClaimCertLabel), {&kZero, 1}, claimer, until});
}

std::vector<uint8_t> GenCertMessage(base::ByteSpan realm, base::ByteSpan gen,
                                    base::ByteSpan gen_key) {
  return base::Concat({base::Bytes(kGenCertLabel), {&kZero, 1}, realm, gen, gen_key});
}

}  // namespace tavry::vsync::claim_format
