#!/usr/bin/env bash
# Two people and a plan (an organisation) from the window, in the shipped program under one private
# X server and session bus, with a development membership service and relay node on the loopback
# (tavry-devhub, tavry-devnode): A owns the plan "acme" (tavry-orgfixture, no people yet) and has
# its vault "Team" open; B is a program of its own, with a home of its own and a fresh vault.
#   1. A opens the plans panel (Ctrl+Shift+G): A's plan, managed, with A alone on it
#   2. A invites "Bea" as a member (Enter in the name) and copies the link (Enter on "Copy")
#   3. B opens its plans panel, pastes the link and looks at the invitation: it names A's plan
#      and "member"; Enter on "Join the plan" joins
#   4. A's people view shows B active within 35 s, read again by the panel by itself, and the
#      node lists a new member key
#   5. A removes B (Shift+Tab from the name to B's "Remove", then the confirmation): B leaves the
#      view (with one node the removal is carried within the call, so "removing" may not be seen)
#      and the node's list no longer holds B's key
#   6. A pastes a CSV text of three people into the plan's directory (eleven Tabs from the
#      invitation's name, twelve when the vault has a "Delete": past the invitation, the groups,
#      the one vault's "Strike" and "Delete", and the source's kind), reads it, previews three
#      "add" rows and applies them: three invitations stand at the membership service
# Every step waits for a state: a "[frontend] perf" line of a program's log, or a file of the
# node. Each step leaves a screenshot in SCREENS of the window it acted in, checked for text.
#
# usage: plan_tour_test.sh TAVRY DEVHUB DEVNODE ORGFIXTURE SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/org_tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 devhub=$2 devnode=$3 orgfixture=$4 screens=$5
tour_own_run PlanTour "$screens"
work=$TOUR_WORK vault=$TOUR_WORK/Team blog=$TOUR_WORK/b.log
# A failure keeps both programs' logs beside the screenshots.
fail() {
  cp "$TOUR_LOG" "$screens/a.log" 2>/dev/null || true
  cp "$blog" "$screens/b.log" 2>/dev/null || true
  tour_fail "(plans) $*"
}

# A line of a log after a mark: A's is TOUR_LOG, B's is blog.
_logged() { tail -n +"$(($2 + 1))" "$1" | grep -- "$3" >/dev/null; }
perf_a() { tour_wait "${3:-60}" _logged "$TOUR_LOG" "$2" "\[frontend\] perf $1" ||
  fail "A's page reported no \"perf $1\""; }
perf_b() { tour_wait "${3:-60}" _logged "$blog" "$2" "\[frontend\] perf $1" ||
  fail "B's page reported no \"perf $1\""; }
mark_a() { wc -l <"$TOUR_LOG"; }
mark_b() { wc -l <"$blog"; }

# The window of a program, found by its process.
_window_of() { [ -n "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)" ]; }
window_of() {
  tour_wait 60 _window_of "$1" || fail "no window of process $1 (titles: $(tour_titles))"
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1
}

# The step's screenshot of WINDOW, raised over the other program's: the panel shows text.
shot() {
  tour_raised_step "$2" "$1" ||
    fail "step $TOUR_STEP ($1): the panel shows no text ($TOUR_INK per mille)"
  echo "ok $TOUR_STEP $1: $SHOT"
}

# The member keys the node lists for the plan, one file per key.
tags() { find "$work/node/lists" -path '*/tag/*' -type f -printf '%f\n' 2>/dev/null | sort; }
new_keys() { comm -13 <(echo "$before_tags") <(tags); }
_new_key() { [ -n "$(new_keys)" ]; }

# The node and the membership service, each ending with the tour.
org_tour_services "$devnode" "$devhub"
node=$TOUR_NODE hub=$TOUR_HUB credential=$TOUR_CREDENTIAL

"$orgfixture" --identity "$XDG_CONFIG_HOME/tavry" --hub "$hub" --org acme --credential "$credential" \
  --node "$node" --vault "$vault" --people none >"$work/fixture.out" 2>&1 || fail "no plan: $(cat "$work/fixture.out")"

: >"$TOUR_LOG"
at=$(mark_a)
tour_start "$TOUR_LOG" "$tavry" "$vault"
A=$(window_of "$TOUR_PID")
perf_a "sync mark .*, synced$" "$at"

# B: a person of their own on a device that never ran the program, with a vault of its own.
: >"$blog"
(
  tour_own_home "$work/b" PlanTourB
  export TAVRY_VAULT=$work/b/Notes
  exec "$tavry"
) >>"$blog" 2>&1 &
b_pid=$!
TOUR_MORE_PIDS=$b_pid
B=$(window_of "$b_pid")
[ "$A" != "$B" ] || fail "A and B show one window"
tour_wait 60 _logged "$blog" 0 "\[frontend\] perf sync mark" || fail "B's vault did not open"

at=$(mark_a)
tour_key "$A" ctrl+shift+g
perf_a "panel plan people 1 people, 1 active, 0 invited, 0 removing" "$at"
perf_a "panel plan .*, 1 managed" "$at"
shot plan-a "$A"
before_tags=$(tags)

at=$(mark_a)
tour_type "$A" "Bea"
tour_key "$A" Return
perf_a "plan invited, 0 vaults elsewhere" "$at"
perf_a "panel plan people 2 people, 1 active, 1 invited" "$at"
at=$(mark_a)
tour_key "$A" Return
perf_a "plan link copied" "$at"
shot invited "$A"

at=$(mark_b)
tour_key "$B" ctrl+shift+g
perf_b "panel plan .*, 0 memberships, 0 managed" "$at"
at=$(mark_b)
tour_key "$B" ctrl+v Return
perf_b "plan preview Ada Lovelace invites you to join as member\." "$at"
shot preview "$B"
at=$(mark_b)
tour_key "$B" Return
perf_b "panel plan .*, 1 memberships, 0 managed" "$at"
shot joined "$B"

# A's next look at the plan settles the join; the panel reads the people again by itself.
at=$(mark_a)
perf_a "panel plan people 2 people, 2 active, 0 invited" "$at" 35
# B's key stands on the list once B's row says so.
perf_a "panel plan people 2 people, 2 active, 0 invited, 0 removing, 1 others listed" "$at"
# A's own key may come at any time, from A's membership upkeep.
_new_key || fail "the node lists no key but these: $(tags) (before B joined: $before_tags)"
joined_tags=$(tags)
shot active "$A"

# The panel opens again with the focus in the invitation's name; B's "Remove" is the control
# before it. The confirmation's focus starts on "Cancel".
at=$(mark_a)
tour_key "$A" Escape ctrl+shift+g
perf_a "panel plan .*, 1 managed" "$at"
at=$(mark_a)
tour_key "$A" shift+Tab Return
tour_key "$A" Tab
shot confirm "$A"
tour_key "$A" Return
perf_a "panel plan people 1 people, 1 active, 0 invited, 0 removing" "$at"
# The one key of those listed after the join that goes is B's.
gone_keys() { comm -23 <(echo "$joined_tags") <(tags) | grep -c .; }
_b_key_gone() { [ "$(gone_keys)" = 1 ]; }
tour_wait 30 _b_key_gone || fail "the node still lists every key (after the join: $joined_tags; now: $(tags))"
shot removed "$A"

# The directory: a CSV of three people, read, previewed and applied. The plan's vault has a
# "Delete" once the vault's upkeep granted the plan's keys at its buckets, which may come at any
# time: the panel says how many it drew.
at=$(mark_a)
tour_key "$A" Escape ctrl+shift+g
perf_a "panel plan .*, 1 managed, [01] deletable" "$at"
deletable=$(tail -n +"$((at + 1))" "$TOUR_LOG" | grep -o 'managed, [01] deletable' | tail -1 | grep -o '[01] ' | tr -d ' ')
tour_key "$A" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
if [ "$deletable" = 1 ]; then tour_key "$A" Tab; fi
for line in "id,name,email" "c1,Cleo Hart,cleo@example.org" "c2,Dan Ruiz," "c3,Eve Sato,"; do
  tour_type "$A" "$line"
  tour_key "$A" Return
done
at=$(mark_a)
tour_key "$A" Tab Return
perf_a "plan directory read 3 people, 0 groups" "$at"
at=$(mark_a)
tour_key "$A" Tab Tab Tab Tab Tab Return
perf_a "plan directory preview .* ms, 3 rows, 0 problems" "$at"
shot directory-preview "$A"
at=$(mark_a)
tour_key "$A" Tab Return
perf_a "plan directory apply .* ms, 3 rows, 0 problems" "$at"
open_invites() {
  curl -sf -H "Authorization: Bearer $credential" "$hub/v1/members" | grep -o '"expiresAt"' | grep -c . || true
}
[ "$(open_invites)" = 3 ] || fail "the membership service holds $(open_invites) open invitations, not 3"
shot directory-applied "$A"

kill -TERM "$b_pid"
wait "$b_pid" || true
TOUR_MORE_PIDS=
tour_stop_clean
