/*
 * Joins a kind and two byte strings into one line of text.
 */
#include "cloudproto/list_purpose.h"

#include <cstdint>

#include "base/crypto.h"

namespace tavry::cloudproto {

namespace {

base::ByteSpan Span(std::string_view bytes) {
  return base::ByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

std::string ListPurpose(std::string_view kind, std::string_view first, std::string_view second) {
  std::string purpose(kind);
  purpose += ':';
  // Hex holds no ':', so a byte of `first` cannot pass for a separator: the bytes 3A FF become
  // "3aff".
  base::AppendHex(purpose, Span(first));
  purpose += ':';
  base::AppendHex(purpose, Span(second));
  return purpose;
}

}  // namespace tavry::cloudproto
