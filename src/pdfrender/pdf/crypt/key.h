// The file key derivations of the standard security handler, one per family of revisions.
#ifndef TAVRY_PDFRENDER_PDF_CRYPT_KEY_H_
#define TAVRY_PDFRENDER_PDF_CRYPT_KEY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::pdfrender::crypt::internal {

struct KeyInputs {
  std::string_view password;
  std::string_view o, u, oe, ue;  // the dictionary's /O, /U, /OE and /UE
  std::string_view id;            // the first /ID element
  int64_t p = 0;
  int64_t revision = 0;
  bool encrypt_metadata = true;
};

// Revisions 2 to 4: a key of `n` bytes (the first 16 digest bytes, then zeros). Errors:
// "crypt: /O too short", ErrPassword.
base::Result<std::string> KeyR2to4(const KeyInputs& in, size_t n);
// Revisions 5 and 6: always 32 bytes. Errors: "crypt: /U or /O too short for AES-256", "crypt:
// /UE or /OE too short", ErrPassword.
base::Result<std::string> KeyR5R6(const KeyInputs& in);

}  // namespace tavry::pdfrender::crypt::internal

#endif  // TAVRY_PDFRENDER_PDF_CRYPT_KEY_H_
