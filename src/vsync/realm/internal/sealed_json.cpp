#include "vsync/realm/internal/sealed_json.h"

#include <string_view>

namespace tavry::vsync::internal {

base::Result<std::vector<uint8_t>> SealJson(base::JsonWriter& w, std::span<const uint8_t, 32> to) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  std::vector<uint8_t> sealed = base::SealedBoxSeal(base::Bytes(text), to);
  base::Wipe(text.data(), text.size());
  return sealed;
}

std::optional<Json> OpenJson(base::ByteSpan sealed, std::span<const uint8_t, 32> pub,
                             std::span<const uint8_t, 32> priv) {
  std::optional<base::SecretBytes> plain = base::SealedBoxOpen(sealed, pub, priv);
  if (!plain) return std::nullopt;
  return ParseObject(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

}  // namespace tavry::vsync::internal
