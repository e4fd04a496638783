#!/bin/sh
# Writes Go's content sniffing answers into src/mediasniff/golden_test_util.h (Debian's
# golang-go, Go 1.19).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here" && GOFLAGS=-mod=mod GOPROXY=off go run . | clang-format-14 --assume-filename=golden_test_util.h > "$here/../../src/mediasniff/golden_test_util.h"
