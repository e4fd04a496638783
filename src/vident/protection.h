// The protection a stored secret file was written under, shared by the identity file, the device
// key file and the person file.
#ifndef TAVRY_VIDENT_PROTECTION_H_
#define TAVRY_VIDENT_PROTECTION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tavry::vident {

struct Protection {
  std::string mode;           // a protection mode; empty reads as "none"
  std::vector<uint8_t> salt;  // the passphrase salt in force; written only when not empty
};

}  // namespace tavry::vident

#endif  // TAVRY_VIDENT_PROTECTION_H_
