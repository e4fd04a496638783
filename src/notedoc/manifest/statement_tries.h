// The signed statements (a removal or a revocation) one stored map may hold. Devices writing at
// once leave concurrent values under each key, and the reading rules pick each key's value on its
// own, so the time of one statement can end up beside another's signature. The checks try the
// folded statement first and then these, so that a later statement nobody may make cannot hide
// one that verifies.
#ifndef TAVRY_NOTEDOC_MANIFEST_STATEMENT_TRIES_H_
#define TAVRY_NOTEDOC_MANIFEST_STATEMENT_TRIES_H_

#include <string>
#include <string_view>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct Statement {
  int64_t at = 0;
  std::string by{};
  ByteString sig{};
  int64_t gen = 0;
};

// Every pairing of the first few concurrent times above 0, signers and signatures under the
// three keys of `entry`, in stored order; `gen` is the entry's `gen_key` read by MaxInt when
// `gen_key` is not empty.
std::vector<Statement> StatementTries(const Reader& r, ObjId entry, std::string_view at_key,
                                      std::string_view by_key, std::string_view sig_key,
                                      std::string_view gen_key);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_STATEMENT_TRIES_H_
