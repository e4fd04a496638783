// Twelve-word recovery phrases: 16 bytes of entropy and a 4-bit checksum (the top bits of the
// entropy's SHA-256) in groups of 11 bits, each a position in the BIP-39 English word list.
//
//   std::string phrase = NewPhrase();   // "legal winner thank year wave sausage ..."
//   TAVRY_ASSIGN_OR_RETURN(auto entropy, PhraseEntropy(typed));
//
// Thread safety: the word list and its index are built once, on first use, and only read after.
#ifndef TAVRY_VSYNC_PERSON_RECOVERY_WORDS_H_
#define TAVRY_VSYNC_PERSON_RECOVERY_WORDS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry::vsync {

inline const base::Error ErrNotAPhrase = base::Error::New("vsync: that is not a recovery phrase");

using PhraseBytes = std::array<uint8_t, 16>;

// A phrase of 16 fresh random bytes.
std::string NewPhrase();
// The 16 bytes `phrase` encodes: twelve whole words of the list, in any case, separated by any
// white space; ErrNotAPhrase for anything else or a wrong checksum.
base::Result<PhraseBytes> PhraseEntropy(std::string_view phrase);

namespace internal {

// The phrase of exactly these 16 bytes.
std::string PhraseFromEntropy(std::span<const uint8_t, 16> entropy);

}  // namespace internal
}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_RECOVERY_WORDS_H_
