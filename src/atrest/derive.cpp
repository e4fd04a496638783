/*
 * Derives the at-rest key in two stages: the inputs the mode needs are joined, the stored secret
 * before the stretched passphrase, and the result keys an HMAC over a fixed label.
 */
#include <argon2.h>
#include <fmt/format.h>

#include "atrest/atrest.h"

namespace tavry::atrest {
namespace {

// A different label changes every derived key, and different Argon2 costs change those of the
// passphrase modes; data sealed under the earlier keys would then no longer open.
constexpr std::string_view kLabel = "tavry/at-rest/v1";
constexpr uint32_t kPasses = 3;
constexpr uint32_t kMemoryKiB = 65536;
constexpr uint32_t kLanes = 4;

}  // namespace

base::Result<base::Key32> Derive(std::string_view mode, const std::optional<base::Key32>& secret,
                                 std::string_view passphrase, base::ByteSpan salt) {
  base::SecretBytes input;
  if (NeedsKeystore(mode) || NeedsPresence(mode)) {
    if (!secret) return ErrNoKey;
    input.insert(input.end(), secret->begin(), secret->end());
  }
  if (NeedsPassphrase(mode)) {
    if (passphrase.empty()) return ErrNoKey;
    // Argon2 refuses salts under 8 bytes; say so instead of deriving from a weaker input.
    if (salt.size() < ARGON2_MIN_SALT_LENGTH) {
      return base::Error::New(
          fmt::format("atrest: the passphrase salt is {} bytes, want at least {}", salt.size(),
                      ARGON2_MIN_SALT_LENGTH));
    }
    base::Key32 stretched;
    int rc = argon2id_hash_raw(kPasses, kMemoryKiB, kLanes, passphrase.data(), passphrase.size(),
                               salt.data(), salt.size(), stretched.data(), stretched.size());
    if (rc != ARGON2_OK) {
      return base::Error::New(
          fmt::format("atrest: stretching the passphrase: {}", argon2_error_message(rc)));
    }
    input.insert(input.end(), stretched.begin(), stretched.end());
  }
  // "none" and unknown modes arrive with nothing appended; an HMAC under an empty key would give
  // every device the same key.
  if (input.empty()) return ErrNoKey;
  return base::HmacSha256(input, {base::Bytes(kLabel)});
}

}  // namespace tavry::atrest
