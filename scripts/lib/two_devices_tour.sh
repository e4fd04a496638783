# shellcheck shell=bash
# Helpers of the window tours with two devices of one vault (`tavry-twodev make`), each a run of
# the shipped program with its own home, settings folders and application id, side by side under
# one private X server and session bus, syncing through a dev node over TLS with a private CA
# made by openssl. Sourced after tour.sh, once tour_own_run has set TOUR_WORK; the tour defines
# `fail`.
#
#   two_skip_without_openssl
#   two_pki; two_start_node "$devnode" 0; two_make "$twodev"     # or two_pair "$persons"
#   two_start_device "$tavry" a 150 SyncTour; two_start_device "$tavry" b 210 SyncTour
#   TOUR_PID=$a_pid; wins[a]=$(two_window_of "$a_pid"); two_place "${wins[a]}" 0
#
# The node and both programs go with the tour however it ends, their logs kept in SCREENS.

two_skip_without_openssl() {
  if ! command -v openssl >/dev/null 2>&1; then
    echo "SKIPPED: the two devices' tour needs openssl"
    exit 77
  fi
}

node_pid= a_pid= b_pid=

# two_tour_under_display SCRIPT ARGS...: skips the tour (77) on a machine without its tools or
# openssl, then runs it again under its own X server and bus (tour_under_display).
two_tour_under_display() {
  tour_skip_without_tools
  two_skip_without_openssl
  tour_under_display "$@"
}

# two_own_run_with_node NAME SCREENS DEVNODE: the run's own folders (tour_own_run), the node and
# both programs going with the tour (two_finish_into), the private CA and the node started.
two_own_run_with_node() {
  tour_own_run "$1" "$2"
  two_finish_into "$2"
  two_pki
  two_start_node "$3" 0
}

# Installs the EXIT trap that ends the node and both programs and keeps their logs in SCREENS.
two_finish_into() {
  TWO_SCREENS=$1
  trap _two_finish EXIT
}
_two_finish() {
  local code=$? pid
  for pid in $a_pid $b_pid $node_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  cp "$TOUR_WORK"/[ab].log "$TWO_SCREENS"/ 2>/dev/null || true
  if [ "$code" != 0 ]; then
    for device in a b; do
      [ -f "$TOUR_WORK/$device.log" ] &&
        { echo "== the end of $device's log"; tail -30 "$TOUR_WORK/$device.log"; } >&2
    done
    [ -f "$TOUR_WORK/node.out" ] && { echo "== the node"; tail -10 "$TOUR_WORK/node.out"; } >&2
  fi
  (exit "$code")
  _tour_finish
}

# The private CA and the node's certificate for 127.0.0.1, in TOUR_WORK/pki.
two_pki() {
  local pki=$TOUR_WORK/pki
  mkdir -p "$pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/ca.key" \
    -out "$pki/ca.pem" -days 2 -subj /CN=tavry-tour-root 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/node.key" \
    -out "$pki/node.csr" -subj /CN=node 2>/dev/null
  echo "subjectAltName=DNS:localhost,IP:127.0.0.1" >"$pki/node.ext"
  openssl x509 -req -in "$pki/node.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
    -days 2 -out "$pki/node.pem" -extfile "$pki/node.ext" 2>/dev/null
}

# two_start_node DEVNODE PORT [FLAG...]: the node on its data at the TLS port (0: a free one), with
# the further flags given (such as --models DIR); sets node_pid and port.
_two_node_ready() { grep -q '^ready$' "$TOUR_WORK/node.out" 2>/dev/null; }
two_start_node() {
  local pki=$TOUR_WORK/pki
  : >"$TOUR_WORK/node.out"
  "$1" --listen 127.0.0.1:0 --tls "$2" --tls-cert "$pki/node.pem" --tls-key "$pki/node.key" \
    --data "$TOUR_WORK/node" "${@:3}" >"$TOUR_WORK/node.out" 2>&1 &
  node_pid=$!
  tour_wait 30 _two_node_ready || fail "the node did not start: $(cat "$TOUR_WORK/node.out")"
  port=$(sed -n 's/^tls .*:\([0-9]*\)$/\1/p' "$TOUR_WORK/node.out" | head -1)
  [ -n "$port" ] || fail "the node named no TLS port: $(cat "$TOUR_WORK/node.out")"
}

# two_make TWODEV: both devices, one person: make writes the identity each run reads from its
# settings folder; the vault folders are TOUR_WORK/two/a and TOUR_WORK/two/b.
two_make() {
  "$1" make --dir "$TOUR_WORK/two" --identity "$TOUR_WORK/home-a/config/tavry" \
    --identity "$TOUR_WORK/home-b/config/tavry" >"$TOUR_WORK/twodev.out" 2>&1 ||
    fail "no two devices: $(cat "$TOUR_WORK/twodev.out")"
}

# two_pair PERSONS NOTES: both devices, one person, paired for real: `tavry-persons pair` makes A
# with a vault of NOTES notes ("Note 0.md", "Note 1.md", ...) and pairs B by A's link through the node, which must run; A's
# and B's identity folders and vault folders are then moved to where two_make puts them.
two_pair() {
  local made=$TOUR_WORK/paired
  TAVRY_CLOUD_CA="$TOUR_WORK/pki/ca.pem" "$1" pair --node "tls://127.0.0.1:$port" --dir "$made" \
    --notes "$2" >"$TOUR_WORK/persons.out" 2>&1 ||
    fail "no two paired devices: $(tail -20 "$TOUR_WORK/persons.out")"
  mkdir -p "$TOUR_WORK/two" "$TOUR_WORK/home-a/config" "$TOUR_WORK/home-b/config"
  mv "$made/a-identity" "$TOUR_WORK/home-a/config/tavry"
  mv "$made/b-identity" "$TOUR_WORK/home-b/config/tavry"
  mv "$made/Notes" "$TOUR_WORK/two/a"
  mv "$made/home/Tavry/Notes" "$TOUR_WORK/two/b"
}

# two_make_people TWODEV ROLE: two people instead: A owns the vault in TOUR_WORK/two/a, B holds
# the member copy in TOUR_WORK/two/b that A's join link at ROLE admits them to, each with an
# identity of their own in their settings folder; the node must run.
two_make_people() {
  TAVRY_CLOUD_CA="$TOUR_WORK/pki/ca.pem" "$1" make --people "$2" \
    --node "tls://127.0.0.1:$port" --dir "$TOUR_WORK/two" \
    --identity "$TOUR_WORK/home-a/config/tavry" --identity "$TOUR_WORK/home-b/config/tavry" \
    --name "${two_names[b]:-B}" >"$TOUR_WORK/twodev.out" 2>&1 ||
    fail "no two people: $(cat "$TOUR_WORK/twodev.out")"
}

# What each device's person is called in its settings ("" or unset: no name set).
declare -A two_names=()
# More settings for every device, as JSON members after a comma (", \"fastSync\": true").
two_settings=

# two_start_device TAVRY DEVICE HUE NAME [VAR=VALUE...]: a run of the program on the device's
# vault folder, with a home, settings folders, an application id (NAME), a vault hue and the
# person's name in two_names of its own, two_settings, and the variables given; its log is
# TOUR_WORK/DEVICE.log; sets DEVICE_pid.
two_start_device() {
  local tavry=$1 device=$2 hue=$3 name=$4 own=$TOUR_WORK/home-$2 person=
  shift 4
  mkdir -p "$own/home" "$own/config/tavry"
  [ -z "${two_names[$device]:-}" ] || person=", \"personName\": \"${two_names[$device]}\""
  printf '{"vaultHues": {"%s": %d}%s%s}\n' "$TOUR_WORK/two/$device" "$hue" "$person" \
    "$two_settings" >"$own/config/tavry/config.json"
  touch "$TOUR_WORK/$device.log"
  eval "two_app_${device}=test.tavry.$name$$$device"
  two_env "$device"
  env "${TWO_ENV[@]}" "$@" "$tavry" >>"$TOUR_WORK/$device.log" 2>&1 &
  eval "${device}_pid=$!"
}

# two_start_fresh TAVRY DEVICE HOME NAME SETTINGS [VAR=VALUE...]: a run of the program on a device
# that never ran it: a home and settings folders of its own in TOUR_WORK/HOME, its settings file
# holding SETTINGS (JSON), an application id (NAME), the node, no vault named unless the variables
# given name one; its log is TOUR_WORK/DEVICE.log; sets DEVICE_pid.
two_start_fresh() {
  local tavry=$1 device=$2 own=$TOUR_WORK/$3 name=$4
  mkdir -p "$own/home" "$own/config/tavry"
  printf '%s\n' "$5" >"$own/config/tavry/config.json"
  shift 5
  touch "$TOUR_WORK/$device.log"
  env -u TAVRY_VAULT HOME="$own/home" XDG_CONFIG_HOME="$own/config" XDG_CACHE_HOME="$own/cache" \
    XDG_DATA_HOME="$own/data" TAVRY_APP_ID="test.tavry.$name$$$device" \
    TAVRY_CLOUD_ADDR="tls://127.0.0.1:$port" TAVRY_CLOUD_CA="$TOUR_WORK/pki/ca.pem" TAVRY_LOG=debug \
    "$@" "$tavry" >>"$TOUR_WORK/$device.log" 2>&1 &
  eval "${device}_pid=$!"
}

# two_sample_and_fresh TAVRY SAMPLE_VAULT NAME SETTINGS: A, a person's first device (named Ann)
# on a vault of 20 notes made for its settings folder, and B, a device that never ran the program
# with SETTINGS (JSON) and no vault named (the first-run panel), each with the application id NAME,
# against the node, their windows side by side; sets A and B to the windows and TOUR_PID to A's.
two_sample_and_fresh() {
  mkdir -p "$TOUR_WORK/home-a/config/tavry"
  XDG_CONFIG_HOME=$TOUR_WORK/home-a/config HOME=$TOUR_WORK/home-a/home \
    TAVRY_CLOUD_ADDR="tls://127.0.0.1:$port" TAVRY_CLOUD_CA="$TOUR_WORK/pki/ca.pem" \
    "$2" "$TOUR_WORK/two/a" 20 >"$TOUR_WORK/sample.out" 2>&1 ||
    fail "no sample vault: $(cat "$TOUR_WORK/sample.out")"
  two_names[a]=Ann
  two_start_device "$1" a 150 "$3"
  TOUR_PID=$a_pid
  A=$(two_window_of "$a_pid")
  two_place "$A" 0
  two_start_fresh "$1" b home-b "$3" "$4"
  B=$(two_window_of "$b_pid")
  [ "$A" != "$B" ] || fail "A and B show one window"
  two_place "$B" 640
}

# two_on DEVICE: the steps that follow read the device's log (TOUR_LOG); two_mark DEVICE: its
# length now, for tour_perf_after.
two_on() { TOUR_LOG=$TOUR_WORK/$1.log; }
two_mark() { wc -l <"$TOUR_WORK/$1.log"; }

# two_unlike_files FROM TO: the notes of the vault folder FROM whose file in TO is missing or not
# byte for byte the same, one after another; two_same_files FROM TO: whether there are none.
two_unlike_files() {
  (cd "$1" && find . -name '*.md' -not -path './.*' | while read -r f; do
    cmp -s "$f" "$2/$f" || printf '%s ' "$f"
  done)
}
two_same_files() { [ -z "$(two_unlike_files "$1" "$2")" ]; }

# two_shot WINDOW NAME: the step's screenshot with the window raised, whose middle must show text.
two_shot() {
  tour_raised_step "$1" "$2" ||
    fail "step $TOUR_STEP ($2): the window shows no text ($TOUR_INK per mille)"
  echo "ok $TOUR_STEP $2: $SHOT"
}

# two_folder_panel WINDOW KEY PANEL FOLDER: the panel KEY opens ("share", "access"), opened for
# the tree's row of FOLDER, with the step's screenshot "tree" of the window first; TOUR_LOG is the
# window's log. The tree shows the folder with its open note under it: the rows are the last bands
# of ink in the tree's column, above the vault switcher, and a click on one selects it. Rows are
# tried from the second last up until the page's "perf panel PANEL" line names the folder.
# _two_tree_rows WINDOW: the window's screenshot SHOT and the bands of ink in its tree column, in
# the caller's `rows`; whether there are two or more.
_two_tree_rows() {
  local column column_bg
  tour_shot "$1" "$SHOT"
  column=$(tour_region 0.01 0.2 0.19 0.7)
  column_bg=$(tour_top_colour "$SHOT" "$column")
  mapfile -t rows < <(tour_bands "$SHOT" "$column" "$column_bg")
  ((${#rows[@]} >= 2))
}
two_folder_panel() {
  local win=$1 key=$2 panel=$3 folder=$4 row top bottom at
  local -a rows
  tour_next_shot tree
  # A panel closed just before may still cover the tree.
  tour_wait 30 _two_tree_rows "$win" || fail "the tree shows fewer than two rows (${rows[*]:-none})"
  for row in "${rows[@]: -2:1}" "${rows[@]: -1:1}" "${rows[@]: -3:1}"; do
    read -r top bottom <<<"$row"
    at=$(tour_mark)
    tour_click $((TOUR_WX + TOUR_WW * 8 / 100)) $(((top + bottom) / 2))
    tour_key "$win" "$key"
    if tour_wait 30 _tour_logged_after "$at" "\[frontend\] perf panel $panel"; then
      if tail -n +"$((at + 1))" "$TOUR_LOG" | grep -q "perf panel $panel folder $folder,"; then
        return 0
      fi
      tour_key "$win" Escape
    fi
  done
  fail "no row of the tree opened the $panel panel of the folder $folder"
}

# two_start_person TAVRY DEVICE NAME APP: a run of the program as a person of their own, called
# NAME, on a device that never ran it, with a fresh vault in TOUR_WORK/DEVICE-own and a home that
# two_make never wrote into; its log is TOUR_WORK/DEVICE.log; sets DEVICE_pid.
two_start_person() {
  two_start_fresh "$1" "$2" "home-$3" "$4" "{\"personName\": \"$3\"$two_settings}" \
    TAVRY_VAULT="$TOUR_WORK/$2-own"
}

# two_env DEVICE: sets TWO_ENV to the variables of the device's run: its home, settings folders,
# application id, vault and node.
two_env() {
  local own=$TOUR_WORK/home-$1 app=two_app_$1
  TWO_ENV=(HOME="$own/home" XDG_CONFIG_HOME="$own/config" XDG_CACHE_HOME="$own/cache"
    XDG_DATA_HOME="$own/data" TAVRY_APP_ID="${!app}" TAVRY_VAULT="$TOUR_WORK/two/$1"
    TAVRY_CLOUD_ADDR="tls://127.0.0.1:$port" TAVRY_CLOUD_CA="$TOUR_WORK/pki/ca.pem" TAVRY_LOG=debug)
}

# two_as DEVICE COMMAND...: runs the command with the variables of the device's run.
two_as() {
  two_env "$1"
  shift
  env "${TWO_ENV[@]}" "$@"
}

# two_window_of PID: the shown window of the program run PID, once it is titled; prints its id.
_two_titled_window() { xdotool search --all --onlyvisible --pid "$1" --name "Tavry$" 2>/dev/null | head -1; }
_two_has_window() { [ -n "$(_two_titled_window "$1")" ]; }
two_window_of() {
  tour_wait 60 _two_has_window "$1" || fail "run $1 showed no window (titles: $(tour_titles))"
  _two_titled_window "$1"
}

# two_place WINDOW X: the window 640 by 860 pixels at X, 0. A window just shown may still take
# the size it was made with after a first move, so the move is made until it holds.
_two_placed() {
  xdotool windowsize --sync "$1" 640 860 windowmove --sync "$1" "$2" 0
  tour_geometry "$1"
  [ "$TOUR_WW" = 640 ] && [ "$TOUR_WH" = 860 ] && [ "$TOUR_WX" = "$2" ]
}
two_place() { tour_wait 30 _two_placed "$1" "$2" || fail "window $1 stays at ${TOUR_WW}x$TOUR_WH+$TOUR_WX"; }

# two_side_by_side: once both devices started, A's run is TOUR_PID and their windows, in `wins`
# (declared by the tour), are placed side by side: A on the left, B on the right.
two_side_by_side() {
  TOUR_PID=$a_pid
  wins[a]=$(two_window_of "$a_pid")
  wins[b]=$(two_window_of "$b_pid")
  two_place "${wins[a]}" 0
  two_place "${wins[b]}" 640
}

# two_stop DEVICE: SIGTERM to the device's run, failing the tour unless it ended well.
two_stop() {
  local pid_var=${1}_pid code=0
  kill -TERM "${!pid_var}"
  wait "${!pid_var}" || code=$?
  [ "$code" = 0 ] || fail "$1 ended with $code after SIGTERM"
  eval "${1}_pid="
}
