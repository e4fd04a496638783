#include "vsync/pairing/pairing_code.h"

#include <array>
#include <cstdint>

#include "base/crypto.h"

namespace tavry::vsync {

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
static_assert(kAlphabet.size() == 32);

}  // namespace

std::string NewPairingSecret() {
  std::array<uint8_t, kPairingSecretLength> random{};
  base::RandomBytes(random);
  std::string secret;
  // 256 is a multiple of 32, so taking the low five bits keeps every character equally likely.
  for (uint8_t byte : random) secret.push_back(kAlphabet[byte % kAlphabet.size()]);
  return secret;
}

std::string PairingCode(std::string_view slot, std::string_view secret) {
  std::string code(slot);
  code += '-';
  code += secret;
  return code;
}

}  // namespace tavry::vsync
