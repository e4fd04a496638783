// Passwords of the AES-256 handlers are compared in their SASLprep form (RFC 4013), so that a
// password typed with another normalisation, a non-breaking space or a soft hyphen still opens
// the file.
#ifndef TAVRY_PDFRENDER_PDF_CRYPT_SASLPREP_H_
#define TAVRY_PDFRENDER_PDF_CRYPT_SASLPREP_H_

#include <string>
#include <string_view>

namespace tavry::pdfrender::crypt::internal {

// The SASLprep form of the UTF-8 `password`; the bytes as given when they are not UTF-8 or hold
// a character the profile prohibits (the file may have been made from those very bytes).
std::string SaslPrep(std::string_view password);

}  // namespace tavry::pdfrender::crypt::internal

#endif  // TAVRY_PDFRENDER_PDF_CRYPT_SASLPREP_H_
