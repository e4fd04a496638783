// Scope ids as membership documents name them: 32 hexadecimal digits.
#ifndef TAVRY_IDENTITY_SCOPE_TEXT_H_
#define TAVRY_IDENTITY_SCOPE_TEXT_H_

#include <optional>
#include <string_view>

#include "base/crypto.h"
#include "vsync/ids/ids.h"

namespace tavry::identity {

// The scope `text` names; nothing unless it decodes as exactly 16 bytes of hexadecimal.
inline std::optional<vsync::ScopeID> ParseScope(std::string_view text) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(text);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  vsync::ScopeID scope{};
  std::copy(bytes->begin(), bytes->end(), scope.begin());
  return scope;
}

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_SCOPE_TEXT_H_
