#!/bin/sh
# Writes the relay records' Go vectors into src/cloudproto/golden_test_util.h. Each vector needs a
# process of its own, as gob numbers types process-wide.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../src/cloudproto/golden_test_util.h"
bin=$(mktemp)
trap 'rm -f "$bin"' EXIT
(cd "$here" && go build -o "$bin" .)
{
  cat <<'HEAD'
// Go 1.19's encoding/gob bodies of the relay records, each from a fresh encoder in a fresh
// process: NAME filled by the rule of gob/filled_test_util.h, NAME.zero at its zero value, and
// other.NAME as a newer or older peer declares the record (tools/gobvec/other). Made by
// tools/gobvec/golden.sh; do not edit.
#ifndef TAVRY_CLOUDPROTO_GOLDEN_TEST_UTIL_H_
#define TAVRY_CLOUDPROTO_GOLDEN_TEST_UTIL_H_

#include <string_view>

namespace tavry::cloudproto {

struct GoldenVector {
  std::string_view name;
  std::string_view hex;
};

inline constexpr GoldenVector kGoldenVectors[] = {
HEAD
  for name in $("$bin" list); do
    printf '    {"%s",\n' "$name"
    "$bin" "$name" | fold -w 88 | sed 's/.*/     "&"/'
    printf '    },\n'
  done
  cat <<'TAIL'
};

// The hex of the vector of that name; empty when there is none.
constexpr std::string_view GoldenHex(std::string_view name) {
  for (const GoldenVector& v : kGoldenVectors) {
    if (v.name == name) return v.hex;
  }
  return {};
}

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_GOLDEN_TEST_UTIL_H_
TAIL
} >"$out"
clang-format -i "$out"
