#!/usr/bin/env bash
# The on-device models as a user meets them, in the shipped program over a sample vault, under a
# private X server and session bus with a home, settings folders and an application id of the
# run's own. The program fetches its models from a dev node over TLS with a private CA, which
# serves the test model table (TAVRY_TEST_MODEL_TABLE: the tone transducer and the real Silero VAD
# for speech, a word model for meaning). PART "dictation" hears a WAV file through the test audio
# source (TAVRY_TEST_DICTATION_WAV) in place of the microphone:
#   1. Ctrl+Shift+M in a note asks before the speech model's download; confirmed, the model
#      downloads with its progress in the dictation line; the source then holds a stereo file,
#      which the status line refuses ("not 16-bit PCM, mono, at 16000 Hz")
#   2. the source holds a tune of tones (tavry-tone-tune) instead: Ctrl+Shift+M again says
#      "Listening…", the tune's words go in at the caret and reach the note's file
#   3. Ctrl+Shift+M stops: the line clears, and the note keeps the words
# PART "typing" types into a note while the vault of 3000 notes is indexed by meaning, the
# indexing line showing throughout, and prints the page's key-to-paint figures (no bound).
# Every step waits for a state: a file's text or a "[frontend] perf" line of the program's log.
# Each step leaves a screenshot in SCREENS, checked for the page background of the vault's hue
# and for text.
#
# usage: page_dictation_tour_test.sh TAVRY DEVNODE TONE_TUNE SAMPLE_VAULT FRAME_COLOURS MODELS
#          ORT_LIBRARY TONES SCREENS PART
# MODELS is the folder of the test model table (test.models, served/), TONES the tone
# transducer's tones.txt. Exit code 77 (skipped) when the machine lacks Xvfb, xdotool,
# ImageMagick or openssl, or the build lacks the test model table's speech model.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

models=$6
if ! grep -q '^parakeet-tdt-0.6b-v3 ' "$models/test.models" 2>/dev/null || [ ! -f "$7" ] ||
  [ ! -f "$8" ]; then
  echo "SKIPPED: the dictation tour needs the test model table's speech model"
  exit 77
fi
case ${10:-} in
  dictation | typing) ;;
  *) echo "usage: $0 TAVRY DEVNODE TONE_TUNE SAMPLE_VAULT FRAME_COLOURS MODELS ORT_LIBRARY TONES SCREENS dictation|typing" >&2
     exit 2 ;;
esac
two_tour_under_display "$0" "$@"

tavry=$1 devnode=$2 tone_tune=$3 ort_library=$7 tones=$8 screens=$9 part=${10}
tour_own_run DictationTour "$screens"
work=$TOUR_WORK vault=$TOUR_WORK/vault
two_finish_into "$screens"
fail() { tour_fail "($part) $*"; }
shot() { tour_step "$1" "${2:-$TOUR_BG}"; }
perf() { tour_perf_after "$@"; }

two_pki
two_start_node "$devnode" 0 --models "$models/served"
export TAVRY_CLOUD_ADDR=tls://localhost:$port TAVRY_CLOUD_CA=$TOUR_WORK/pki/ca.pem
export TAVRY_TEST_MODEL_TABLE=$models/test.models TAVRY_TEST_ONNX_LIBRARY=$ort_library

dictation() {
  # A sample vault of 20 notes, its windows in the hue 60, and the note dictated into.
  tour_sample_vault "$4" "$5" "$vault" 20 60
  printf '# Dictated\n\nSung:' >"$vault/Dictated.md"

  # The tune of the three lowest bands, which the tone transducer reads as "re mi fa" in the
  # microphone's blocks (the hum that keeps the voice model hearing blurs the lowest band, so the
  # words are not the bands' own), and the same file made stereo, which the engine cannot take.
  audio=$work/audio.wav
  "$tone_tune" "$tones" "$work/tune.wav" 0 1 2 || fail "no tune"
  cp "$work/tune.wav" "$audio"
  printf '\002' | dd of="$audio" bs=1 seek=22 conv=notrunc status=none

  export TAVRY_TEST_DICTATION_WAV=$audio
  tour_start "$TOUR_LOG" "$tavry" "$vault"
  TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the vault did not open"
  # The vault's background passes fetch the speech model unasked 45 s after it opened: the question
  # must come before.
  opened=$(tour_now)
  shot opened
  tour_open_note "$tavry" "$vault" Dictated.md Dictated

  # 1. The question, the download and its progress, then the stereo file refused.
  at=$(tour_mark)
  tour_key "$TOUR_WIN" ctrl+End ctrl+shift+m
  line=$(perf "dictation asks: " "$at") ||
    fail "no download question ($(tour_ms_since "$opened") ms after the vault opened)"
  [[ "$line" == *"Dictation needs its speech model ("*" MB), downloaded once. Download it now?" ]] ||
    fail "the question reads: $line"
  shot question -
  tour_key "$TOUR_WIN" Tab Return
  perf "dictation line Downloading the speech model: [0-9]* % of [0-9]* MB" "$at"
  line=$(perf "dictation failed: " "$at")
  [[ "$line" == *"dictation: test audio: wav: the audio is not 16-bit PCM, mono, at 16000 Hz"* ]] ||
    fail "the stereo file was not refused as such: $line"
  shot refused
  [ -s "$XDG_CACHE_HOME/tavry/models/parakeet-tdt-0.6b-v3/silero_vad.ort" ] ||
    fail "the speech model is not in the cache: $(ls -R "$XDG_CACHE_HOME" 2>&1 | head -20)"

  # 2. The tune: listening, then its words at the caret and in the note's file.
  cp "$work/tune.wav" "$audio"
  at=$(tour_mark)
  tour_key "$TOUR_WIN" ctrl+shift+m
  perf "dictation line Listening…" "$at"
  shot listening
  line=$(perf "dictation inserted " "$at")
  echo "$line"
  tour_wait 30 tour_file_holds "$vault/Dictated.md" "Sung: re mi fa" ||
    fail "the note's file does not hold the tune's words: $(cat "$vault/Dictated.md")"
  shot inserted
  ! grep -q "re mi fa" "$TOUR_LOG" || fail "the recognised text reached the log"

  # 3. Stopped: the line clears and the words stay.
  at=$(tour_mark)
  tour_key "$TOUR_WIN" ctrl+shift+m
  perf "dictation line cleared" "$at"
  shot stopped
  tour_stop_clean
  tour_file_holds "$vault/Dictated.md" "Sung: re mi fa" || fail "the words left the note"
}

# The keys typed while the index by meaning is built, beside the same keys typed by a run with
# no model named (an empty test model table), which builds no such index. With the index, its line
# shows before the first key and still after the last. The keys go into the note the window opens
# with, at once, so that the index of 6000 notes is still far from built. The page's figures for
# both are printed, never held to a bound.
typing() {
  tour_sample_vault "$4" "$5" "$vault" 6000 60
  local baseline indexing second typed
  : >"$work/none.models"
  TAVRY_TEST_MODEL_TABLE=$work/none.models tour_start "$TOUR_LOG" "$tavry" "$vault"
  TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 90) || fail "the vault did not open"
  baseline=$(type_line "Typed while nothing is indexed by meaning, one key at a time, sixty keys.")
  shot typed-alone
  tour_stop_clean
  ! grep 'perf index line Indexing' "$TOUR_LOG" >/dev/null || fail "a run with no model indexed"

  second=$(tour_mark)
  tour_start "$TOUR_LOG" "$tavry" "$vault"
  TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 90) || fail "the vault did not open again"
  # Before its first pass the program delivers and opens the word model, which takes a loaded
  # machine a while.
  tour_wait 120 _tour_logged_after "$second" '\[frontend\] perf index line Indexing' ||
    fail "the notes were never indexed by meaning: $(grep '\[index\]\|\[models\]' "$TOUR_LOG" | tail -5)"
  indexing=$(type_line "Typed while the notes are indexed by meaning, one key at a time, sixty keys.")
  shot typed-indexing
  typed=$(cat "$work/typed")
  ! head -n "$typed" "$TOUR_LOG" | grep 'perf index line hidden' >/dev/null ||
    fail "the index was built before the typing ended"
  echo "figures: while indexing ($(head -n "$typed" "$TOUR_LOG" |
    grep -o 'Indexing notes by meaning: .*' | tail -1) as the last key went): $indexing;" \
    "without the index: $baseline"
  tour_stop_clean
}

# type_line TEXT: types a line of its own at the end of the window's note; prints the page's key
# figures for it ("p95 X ms, p50 Y ms, over N keys") once the note's file holds it, and writes
# the log's length after the last key to TOUR_WORK/typed (it runs in a subshell).
type_line() {
  local at
  at=$(tour_mark)
  tour_key "$TOUR_WIN" ctrl+End Return
  tour_type "$TOUR_WIN" "$1" 20
  tour_mark >"$work/typed"
  tour_wait 30 tour_file_holds "$vault/Welcome to Tavry.md" "$1" ||
    fail "the note's file does not hold the typed line: $(tail -3 "$vault/Welcome to Tavry.md")"
  perf "key p95" "$at" >/dev/null
  tail -n +"$((at + 1))" "$TOUR_LOG" | grep -o 'perf key p95 .*' | tail -1 | sed 's/^perf key //'
}

"$part" "$@"
echo "ok: the $part tour"
