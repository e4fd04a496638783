#!/usr/bin/env bash
# Every program of the tree answers --help with its usage on standard output and exit 0, and
# writes nothing while doing so: not in the folder it runs in, not in the home or settings
# folders. tavry-sample-vault, a tool for tests, refuses to run without a settings folder of its
# own rather than write an identity into the person's.
#
#   program_help_test.sh PROGRAM...
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# Runs PROGRAM WORDS... in empty folders of its own; sets $out, $err and $code, and fails when
# anything was written.
run_clean() {
  local at=$work/run
  rm -rf "$at"
  mkdir -p "$at/cwd" "$at/home" "$at/config" "$at/data" "$at/cache"
  code=0
  (cd "$at/cwd" && env -u XDG_CONFIG_HOME HOME="$at/home" XDG_DATA_HOME="$at/data" \
    XDG_CACHE_HOME="$at/cache" DISPLAY= WAYLAND_DISPLAY= "$@" >"$at/out" 2>"$at/err") || code=$?
  out=$(cat "$at/out")
  err=$(cat "$at/err")
  local written
  written=$(find "$at/cwd" "$at/home" "$at/config" "$at/data" "$at/cache" -mindepth 1 | head -5)
  [ -z "$written" ] || fail "$(basename "$1") $2 wrote $written"
}

for program in "$@"; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  for words in "--help" "-h"; do
    run_clean "$program" $words
    [ "$code" = 0 ] || fail "$name $words exited $code: $err"
    grep -qi '^ *usage:' <<<"$out" || fail "$name $words printed no usage on standard output: $out"
  done
  # A tool answers a request for help whatever else the line holds; the program itself takes its
  # words as the toolkit's options and folders.
  case $name in tavry | tavry-desktop) continue ;; esac
  run_clean "$program" --bogus-word --help
  [ "$code" = 0 ] || fail "$name --bogus-word --help exited $code: $err"
done

for program in "$@"; do
  [ -n "$program" ] || continue
  [ "$(basename "$program")" = tavry-sample-vault ] || continue
  run_clean "$program" vault 20
  [ "$code" = 2 ] || fail "tavry-sample-vault without XDG_CONFIG_HOME exited $code"
  grep -q XDG_CONFIG_HOME <<<"$err" || fail "tavry-sample-vault's refusal does not name XDG_CONFIG_HOME: $err"
done

[ "$failed" = 0 ] && echo "every program answers --help"
exit "$failed"
