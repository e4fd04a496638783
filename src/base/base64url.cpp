/*
 * Turns bytes into unpadded URL-safe Base64 and back through libsodium, with one variant constant
 * shared by both directions so that they agree.
 */
#include "base/base64url.h"

#include <fmt/format.h>
#include <sodium.h>

namespace tavry::base {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

}  // namespace

std::string Base64UrlEncode(std::span<const uint8_t> bytes) {
  // The encoded length counts the terminating zero that libsodium writes.
  std::string out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.pop_back();
  return out;
}

Result<std::vector<uint8_t>> FromBase64Url(std::string_view text) {
  // Room for the largest result: 3 characters give 3 bytes of room for 2 decoded ones, and len
  // cuts off the rest.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // When given end, libsodium may stop early at a foreign character and still succeed, so end must
  // also have reached the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        kVariant) != 0 ||
      end != text.data() + text.size()) {
    size_t at = end == nullptr ? 0 : size_t(end - text.data());
    return Error::New(fmt::format("illegal base64 data at input byte {}", at));
  }
  out.resize(len);
  return out;
}

}  // namespace tavry::base
