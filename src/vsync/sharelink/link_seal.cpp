/*
 * Turns a link body into password-sealed Base64 text and back, and derives from that text the
 * secret used to look up the envelope. SealLink encodes the body, draws a salt, stretches the
 * password with it and encrypts under the result; OpenLink reads salt and nonce back from the head
 * and repeats the stretching. LinkSecret works on the decoded text without the password. Sealing
 * and opening take randomness and stretching from LinkCrypto.
 */
#include "vsync/sharelink/link_seal.h"

#include <argon2.h>
#include <fmt/format.h>

#include "base/base64url.h"
#include "vsync/sharelink/internal/link_plain.h"

namespace tavry::vsync {

namespace {

constexpr std::string_view kLinkAd = "tavry/share-link/v1";
constexpr std::string_view kSecretLabel = "tavry/link-secret/v2";
constexpr size_t kSaltSize = 16;
constexpr size_t kHeadSize = 1 + kSaltSize + base::kXNonceSize;  // 41
// The three costs are not written into the link, so changing one makes links sealed earlier fail
// to open.
constexpr uint32_t kPasses = 2;
constexpr uint32_t kMemoryKiB = 32768;
constexpr uint32_t kLanes = 1;

bool IsLinkForm(uint8_t form) { return form >= 1 && form <= 3; }

// Base64Url's encoded length of n bytes.
constexpr size_t TextSize(size_t n) { return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1); }

}  // namespace

const LinkCrypto& SystemLinkCrypto() {
  static const LinkCrypto crypto{[](std::span<uint8_t> out) -> base::Result<void> {
                                   base::RandomBytes(out);
                                   return base::Ok();
                                 },
                                 StretchLinkPassword};
  return crypto;
}

base::Result<base::Key32> StretchLinkPassword(std::string_view password, base::ByteSpan salt) {
  base::Key32 key;
  int rc = argon2id_hash_raw(kPasses, kMemoryKiB, kLanes, password.data(), password.size(),
                             salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    return base::Error::New(
        fmt::format("vsync: stretching the link password: {}", argon2_error_message(rc)));
  }
  return key;
}

base::Result<std::string> SealLink(std::string_view password, const LinkBody& body,
                                   const LinkCrypto& crypto) {
  TAVRY_ASSIGN_OR_RETURN(internal::LinkPlain plain, internal::EncodeLinkPlain(body));
  size_t size = kHeadSize + plain.bytes.size() + base::kXTagSize;
  // The limit applies to the text, not the bytes: 49152 sealed bytes give exactly 65536 characters
  // and still pass.
  if (TextSize(size) > kMaxLinkInput) return ErrNotUsableLink;
  std::vector<uint8_t> out(size);
  out[0] = plain.form;
  auto salt = std::span(out).subspan(1, kSaltSize);
  auto nonce = std::span(out).subspan<1 + kSaltSize, base::kXNonceSize>();
  TAVRY_RETURN_IF_ERROR(crypto.random(salt));
  // The salt must be filled before this, since the key depends on it.
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, crypto.stretch(password, salt));
  TAVRY_RETURN_IF_ERROR(crypto.random(nonce));
  base::XChaChaSealInto(out.data() + kHeadSize, plain.bytes, base::Bytes(kLinkAd), nonce,
                        key.span());
  return base::Base64UrlEncode(out);
}

base::Result<LinkBody> OpenLink(std::string_view text, std::string_view password,
                                const LinkCrypto& crypto) {
  if (text.size() > kMaxLinkInput) return ErrNotUsableLink;
  auto raw = base::FromBase64Url(text);
  if (!raw.ok()) {
    // Keeps the decoder's message in the text while base::Is still finds ErrNotUsableLink.
    return base::Error::WrapText(ErrNotUsableLink.Text() + ": " + raw.error().Text(),
                                 ErrNotUsableLink);
  }
  base::ByteSpan bytes = *raw;
  // Settled before stretching, so malformed input costs no Argon2 run.
  if (bytes.size() < kHeadSize || !IsLinkForm(bytes[0])) return ErrNotUsableLink;
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, crypto.stretch(password, bytes.subspan(1, kSaltSize)));
  auto opened = base::XChaChaOpen(bytes.subspan(kHeadSize), base::Bytes(kLinkAd),
                                  bytes.subspan<1 + kSaltSize, base::kXNonceSize>(), key.span());
  // A failed tag cannot tell a wrong password from an altered salt, nonce or ciphertext, so all of
  // them are reported this way.
  if (!opened) return ErrWrongLinkPassword;
  return internal::DecodeLinkPlain(bytes[0], *opened);
}

std::optional<base::Key32> LinkSecret(std::string_view text) {
  auto raw = base::FromBase64Url(text);
  if (!raw.ok() || raw->size() < kHeadSize || !IsLinkForm((*raw)[0])) return std::nullopt;
  // The bytes include the random salt and nonce, so sealing the same body twice gives two secrets.
  return base::HmacSha256(*raw, {base::Bytes(kSecretLabel)});
}

}  // namespace tavry::vsync
