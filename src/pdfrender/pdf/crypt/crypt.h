// The standard security handler of PDF files: the file key from a password, and the decryption
// of strings and streams with RC4, AES-128 or AES-256. It only reads; nothing is ever encrypted.
//
//   base::Result<std::shared_ptr<const crypt::Handler>> h =
//       crypt::Handler::New(encrypt_dict, first_id, password, resolve);
//   if (!h.ok() && base::Is(h.error(), crypt::ErrPassword)) ask_for_password();
//   obj::Object clear = (*h)->Object(ref, parsed);       // strings decrypted, a new object
//   std::string bytes = (*h)->Stream(ref, raw, /*metadata=*/false);
//
// Thread safety: a Handler never changes after New; every call builds its own cipher state, so
// any number of threads may use one at once.
#ifndef TAVRY_PDFRENDER_PDF_CRYPT_CRYPT_H_
#define TAVRY_PDFRENDER_PDF_CRYPT_CRYPT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::crypt {

// Returned unwrapped when neither the user nor the owner password check passes; compare by
// identity.
inline const base::Error ErrPassword =
    base::Error::New("crypt: a password is required to open this document");
// Returned wrapped with details ("crypt: unsupported security handler: /V 3").
inline const base::Error ErrUnsupported = base::Error::New("crypt: unsupported security handler");

enum class Method : uint8_t {
  kNone = 0,  // identity: data passes unchanged
  kRC4 = 1,
  kAES128 = 2,  // AESV2
  kAES256 = 3,  // AESV3
};

// Follows an indirect reference; an empty function is the identity.
using Resolver = std::function<obj::Object(const obj::Object&)>;

// Strings nested deeper than this inside one object are left as they are.
inline constexpr int kMaxWalkDepth = 64;

class Handler {
 public:
  // The handler of the encryption dictionary `dict` (a stream's dictionary will do) with `id`, the
  // first element of the trailer's /ID (empty when absent), and `password` (empty for none; tried
  // as the user and then as the owner password). Every entry read passes through `resolve`.
  // Errors: ErrPassword; ErrUnsupported wrapped ("%w: /Filter /%s", "%w: /V %d", "%w: crypt filter
  // %q missing", "%w: CFM /%s", "%w: %d-bit RC4 key", "%w: /R %d"); "crypt: /O too short", "crypt:
  // /U or /O too short for AES-256", "crypt: /UE or /OE too short". A null dict has no /Filter.
  static base::Result<std::shared_ptr<const Handler>> New(const obj::Dict* dict,
                                                          std::string_view id,
                                                          std::string_view password,
                                                          const Resolver& resolve = {});

  Handler(std::string key, Method str_method, Method stm_method, bool encrypt_metadata)
      : key_(std::move(key)),
        str_method_(str_method),
        stm_method_(stm_method),
        encrypt_metadata_(encrypt_metadata) {}
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // A copy of `o` whose strings, down to kMaxWalkDepth, are decrypted with the string method
  // under the key of `ref`, the indirect object holding `o`. Containers are rebuilt, never
  // changed; a stream's record is copied with the new dictionary and its data left alone.
  obj::Object Object(obj::Ref ref, const obj::Object& o) const;
  std::string String(obj::Ref ref, std::string_view data) const;
  // `data` unchanged when `metadata` is set and metadata is not encrypted.
  std::string Stream(obj::Ref ref, std::string_view data, bool metadata) const;

  const std::string& key() const { return key_; }
  Method str_method() const { return str_method_; }
  Method stm_method() const { return stm_method_; }
  bool encrypt_metadata() const { return encrypt_metadata_; }

 private:
  std::string Decrypt(obj::Ref ref, std::string_view data, Method method) const;
  obj::Object Walk(obj::Ref ref, const obj::Object& o, int depth) const;

  std::string key_;  // the file key; empty when both methods are identity
  Method str_method_;
  Method stm_method_;
  bool encrypt_metadata_;
};

namespace internal {

// The primitives, exposed for their tests. Each returns new bytes.
std::string Rc4(std::string_view key, std::string_view data);
// CBC decryption whose first 16 bytes are the IV, trailing partial block dropped, padding removed
// when its last byte is 1 to 16 and no longer than the plaintext; empty for data under 16 bytes or
// a key AES does not take (16 or 32 bytes).
std::string AesCbcDecrypt(std::string_view key, std::string_view data);
// CBC without padding; REQUIRES: a 16- or 32-byte key, a 16-byte IV, whole 16-byte blocks.
std::string AesCbc(std::string_view key, std::string_view iv, std::string_view blocks,
                   bool encrypt);
std::string Md5(std::string_view data);
// The revision 5 and 6 password hash; `revision` 5 gives plain SHA-256.
std::string HashR6(std::string_view password, std::string_view salt, std::string_view user_data,
                   int64_t revision);

}  // namespace internal

}  // namespace tavry::pdfrender::crypt

#endif  // TAVRY_PDFRENDER_PDF_CRYPT_CRYPT_H_
