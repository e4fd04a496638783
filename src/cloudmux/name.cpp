#include "cloudmux/name.h"

namespace tavry::cloudmux {

std::string Name::Wire() const {
  std::string out;
  out.reserve(kNameSize);
  AppendBytes(out, rendezvous);
  AppendBytes(out, device);
  return out;
}

std::optional<Name> Name::FromWire(std::string_view bytes) {
  if (bytes.size() != kNameSize) return std::nullopt;
  return Name{TakeBytes<32>(bytes), TakeBytes<16>(bytes.substr(32))};
}

}  // namespace tavry::cloudmux
