/*
 * Converts a password to UTF-16, applies ICU's SASLprep profile and converts the result back to
 * UTF-8. A failure at any step returns the password's own bytes, so callers have no error to
 * handle.
 */
#include "pdfrender/pdf/crypt/saslprep.h"

#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace tavry::pdfrender::crypt::internal {

namespace {

struct ProfileCloser {
  void operator()(UStringPrepProfile* p) const { usprep_close(p); }
};

// UTF-16 of `s`; false for bytes that are not UTF-8.
bool ToUtf16(std::string_view s, std::vector<UChar>& out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  // With no buffer this call only measures: ICU puts the needed length in n and reports a buffer
  // overflow, which is expected here.
  u_strFromUTF8(nullptr, 0, &n, s.data(), static_cast<int32_t>(s.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out.assign(static_cast<size_t>(n) + 1, 0);
  // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
  // the real conversion.
  err = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), n + 1, &n, s.data(), static_cast<int32_t>(s.size()), &err);
  // Drops the extra unit that made room for the terminator.
  out.resize(static_cast<size_t>(n));
  return U_SUCCESS(err);
}

bool ToUtf8(const std::vector<UChar>& s, std::string& out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8(nullptr, 0, &n, s.data(), static_cast<int32_t>(s.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out.assign(static_cast<size_t>(n) + 1, '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), n + 1, &n, s.data(), static_cast<int32_t>(s.size()), &err);
  out.resize(static_cast<size_t>(n));
  return U_SUCCESS(err);
}

}  // namespace

std::string SaslPrep(std::string_view password) {
  std::vector<UChar> in;
  if (password.empty() || !ToUtf16(password, in)) return std::string(password);
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileCloser> profile(
      usprep_openByType(USPREP_RFC4013_SASLPREP, &err));
  if (U_FAILURE(err)) return std::string(password);
  // Mapping and normalisation can grow a text; a few times its length is plenty.
  std::vector<UChar> prepared(in.size() * 4 + 16);
  // USPREP_DEFAULT also refuses unassigned code points. An 8-unit password gets 48 units of room;
  // a result that still did not fit would set err and fall back to the raw bytes.
  const int32_t n =
      usprep_prepare(profile.get(), in.data(), static_cast<int32_t>(in.size()), prepared.data(),
                     static_cast<int32_t>(prepared.size()), USPREP_DEFAULT, nullptr, &err);
  if (U_FAILURE(err)) return std::string(password);
  prepared.resize(static_cast<size_t>(n));
  std::string out;
  if (!ToUtf8(prepared, out)) return std::string(password);
  return out;
}

}  // namespace tavry::pdfrender::crypt::internal
