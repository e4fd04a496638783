/*
 * Turns an invitation into a link and back. Link writes the JSON, seals it if there is a password,
 * and puts the Base64 code after a "#"; OpenRealmInvite cuts the code out, decodes it and lets its
 * first byte choose between plain JSON and the sealed form. Both ways of opening end in
 * ParseInvite, so required fields are checked alike. Sealing and opening share the head layout and
 * the associated data, so changing either stops existing sealed codes from opening.
 */
#include "vsync/realm/realm_invite.h"

#include <string_view>

#include "base/base64url.h"
#include "base/crypto.h"
#include "base/secret.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "vsync/realm/internal/node_ref_json.h"
#include "vsync/realm/internal/record_json.h"

namespace tavry::vsync {

// The order here is the key order of the JSON, which the tests pin byte for byte. An empty id is
// still written as "id":"", while an empty owner leaves its key out.
void Fields(auto& v, Either<RealmInvite> auto& r) {
  v("hub", r.hub);
  v("secret", r.secret);
  v("id", r.id);
  v("list", r.list);
  v("tagKey", r.tag_key);
  v("org", r.org);
  v.Skip("boxUntil", r.box_until);
  v("home", r.home);
  v.Skip("realm", r.realm_pub);
  v("role", r.role);
  v.Skip("owner", r.owner);
}

namespace {

constexpr std::string_view kInviteAd = "tavry/realm-invite/v1";
constexpr uint8_t kSealedForm = 1;  // a JSON text never starts with it
constexpr size_t kSaltSize = 16;
constexpr size_t kHeadSize = 1 + kSaltSize + base::kXNonceSize;  // 41

// No character that ends or moves the host part of a URL, no white space or control character,
// and valid UTF-8.
bool IsBareHost(std::string_view host) {
  // An empty host passes, as the loop never runs; Link needs that for its form without a host.
  for (size_t i = 0; i < host.size();) {
    base::DecodedRune r = base::DecodeRune(host, i);
    if (r.rune == base::kRuneError || r.rune < 0x20 || (r.rune >= 0x7f && r.rune < 0xa0) ||
        base::IsSpace(r.rune) ||
        std::u32string_view(U"/#?@").find(r.rune) != std::u32string_view::npos) {
      return false;
    }
    i += r.width;
  }
  return true;
}

// The sealed form of the JSON.
base::Result<std::vector<uint8_t>> SealCode(std::string_view json, std::string_view password,
                                            const LinkCrypto& crypto) {
  std::vector<uint8_t> out(kHeadSize + json.size() + base::kXTagSize);
  out[0] = kSealedForm;
  auto salt = std::span(out).subspan(1, kSaltSize);
  auto nonce = std::span(out).subspan<1 + kSaltSize, base::kXNonceSize>();
  // The salt is drawn before stretching because the key depends on it. Both spans point into the
  // output, so 100 bytes of JSON become 41 + 100 + 16 = 157 bytes with no head to copy in later.
  TAVRY_RETURN_IF_ERROR(crypto.random(salt));
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, crypto.stretch(password, salt));
  TAVRY_RETURN_IF_ERROR(crypto.random(nonce));
  base::XChaChaSealInto(out.data() + kHeadSize, base::Bytes(json), base::Bytes(kInviteAd), nonce,
                        key.span());
  return out;
}

base::Result<RealmInvite> ParseInvite(std::string_view json) {
  std::optional<internal::Json> obj = internal::ParseObject(json);
  RealmInvite invite;
  if (!obj || !ReadValue(*obj, invite) || invite.hub.empty() || invite.secret.empty() ||
      invite.org.empty() || invite.list == PubKey{}) {
    return ErrNotRealmInvite;
  }
  return invite;
}

}  // namespace

base::Result<std::string> RealmInvite::Link(std::string_view host, std::string_view password,
                                            const LinkCrypto& crypto) const {
  if (!IsBareHost(host)) return ErrNotInviteHost;
  base::JsonWriter w;
  WriteJson(w, *this);
  TAVRY_ASSIGN_OR_RETURN(std::string json, w.Finish());
  std::string code;
  if (password.empty()) {
    code = base::Base64UrlEncode(base::Bytes(json));
  } else {
    base::Result<std::vector<uint8_t>> sealed = SealCode(json, password, crypto);
    // Wiped before the result is looked at, so a failed seal clears it too.
    base::Wipe(json.data(), json.size());  // it holds the invitation's secret
    if (!sealed.ok()) return sealed.error();
    code = base::Base64UrlEncode(*sealed);
  }
  if (host.empty()) return "tavry://realm#" + code;
  return "https://" + std::string(host) + "/x/realm#" + code;
}

base::Result<RealmInvite> OpenRealmInvite(std::string_view text, std::string_view password,
                                          const LinkCrypto& crypto) {
  if (text.size() > kMaxRealmInviteText) return ErrNotRealmInvite;
  if (size_t hash = text.rfind('#'); hash != std::string_view::npos) text.remove_prefix(hash + 1);
  auto raw = base::FromBase64Url(base::TrimSpace(text));
  if (!raw.ok() || raw->empty()) return ErrNotRealmInvite;
  base::ByteSpan bytes = *raw;
  if (bytes[0] != kSealedForm) {
    return ParseInvite(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Asked before the length is checked: a 40-byte sealed code gives ErrInviteNeedsPassword without
  // a password and ErrNotRealmInvite with one.
  if (password.empty()) return ErrInviteNeedsPassword;
  // Keeps the salt and nonce spans below inside the data, and spares the stretching for a code
  // that is too short.
  if (bytes.size() < kHeadSize) return ErrNotRealmInvite;
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, crypto.stretch(password, bytes.subspan(1, kSaltSize)));
  std::optional<base::SecretBytes> json =
      base::XChaChaOpen(bytes.subspan(kHeadSize), base::Bytes(kInviteAd),
                        bytes.subspan<1 + kSaltSize, base::kXNonceSize>(), key.span());
  if (!json) return ErrWrongInvitePassword;
  return ParseInvite(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
}

}  // namespace tavry::vsync
