#!/bin/sh
# Writes Go's vectors into the C++ tests: with no argument the relay records' into
# src/cloudproto/golden_test_util.h, with "vsync" the person set's into
# src/vsync/person/golden_test_util.h. Each vector needs a process of its own, as gob numbers
# types process-wide.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = vsync ]; then
  set -- vsync "src/vsync/person" "tavry::vsync" "TAVRY_VSYNC_PERSON" "the person set"
else
  set -- "" "src/cloudproto" "tavry::cloudproto" "TAVRY_CLOUDPROTO" "the relay records"
fi
list=$1 folder=$2 ns=$3 guard=$4 what=$5
out="$here/../../$folder/golden_test_util.h"
bin=$(mktemp)
trap 'rm -f "$bin"' EXIT
(cd "$here" && go build -o "$bin" .)
{
  cat <<HEAD
// Go 1.19's encoding/gob bodies of $what, each from a fresh encoder in a fresh
// process: NAME filled by the rule of gob/filled_test_util.h, NAME.zero at its zero value, and
// other.NAME as a newer or older peer declares the record (tools/gobvec/other). Made by
// tools/gobvec/golden.sh; do not edit.
#ifndef ${guard}_GOLDEN_TEST_UTIL_H_
#define ${guard}_GOLDEN_TEST_UTIL_H_

#include <string_view>

namespace $ns {

struct GoldenVector {
  std::string_view name;
  std::string_view hex;
};

inline constexpr GoldenVector kGoldenVectors[] = {
HEAD
  for name in $("$bin" list $list); do
    printf '    {"%s",\n' "$name"
    "$bin" "$name" | fold -w 88 | sed 's/.*/     "&"/'
    printf '    },\n'
  done
  cat <<TAIL
};

// The hex of the vector of that name; empty when there is none.
constexpr std::string_view GoldenHex(std::string_view name) {
  for (const GoldenVector& v : kGoldenVectors) {
    if (v.name == name) return v.hex;
  }
  return {};
}

}  // namespace $ns

#endif  // ${guard}_GOLDEN_TEST_UTIL_H_
TAIL
} >"$out"
clang-format -i "$out"
