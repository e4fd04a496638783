#!/usr/bin/env bash
# A vault of a plan (an organisation) as its owner meets it, in the shipped program under a private
# X server and session bus, with a development membership service and relay node on the loopback
# (tavry-devhub, tavry-devnode): the person owns the plan "acme", whose people document holds Bea
# (synced since joining) and Cai (only joined) in the groups "Design" and "Sales"
# (tavry-orgfixture), and the window's vault is founded in the plan at its first opening.
#   1. Alt+7 shows the "Plan" tab: the plan's two groups, neither admitted, and its two people
#      seen from the vault (look at the screenshot: Bea ready to be added, Cai not synced yet)
#   2. Tab and Enter on the first group's "Use at role" makes it a group of the vault admitted as
#      writer, and the tab is drawn again with it admitted; the vault's upkeep has registered it,
#      so the plan's vault list shows it, with every person's access to it "none"
#   3. Alt+7 again, eight Tabs to Bea's access to the vault and Down gives her reading access from
#      the plan (look at the screenshot: the vault list, and "read" beside Bea)
# Every step waits for a state: a "[frontend] perf" line of the program's log. Each step leaves a
# screenshot in SCREENS, checked for the page background of the vault's hue and for text.
#
# usage: page_org_tour_test.sh TAVRY DEVHUB DEVNODE ORGFIXTURE FRAME_COLOURS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/org_tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 devhub=$2 devnode=$3 orgfixture=$4 frame_colours=$5 screens=$6
tour_own_run OrgTour "$screens"
work=$TOUR_WORK vault=$TOUR_WORK/Team
fail() { tour_fail "(plan) $*"; }
shot() { tour_step "$1" "$TOUR_BG"; }
perf() { tour_wait 60 _tour_logged_after "$2" "\[frontend\] perf $1" ||
  fail "the page reported no \"perf $1\""; }

# The node and the membership service, each ending with the tour.
org_tour_services "$devnode" "$devhub"
node=$TOUR_NODE hub=$TOUR_HUB credential=$TOUR_CREDENTIAL

"$orgfixture" --identity "$XDG_CONFIG_HOME/tavry" --hub "$hub" --org acme --credential "$credential" \
  --node "$node" --vault "$vault" >"$work/fixture.out" 2>&1 || fail "no plan: $(cat "$work/fixture.out")"
printf '{"vaultHues": {"%s": %d}}\n' "$vault" 150 >"$XDG_CONFIG_HOME/tavry/config.json"
TOUR_BG=$("$frame_colours" light 150)

: >"$TOUR_LOG"
at=$(tour_mark)
tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "Tavry$" 60) || fail "no window (titles: $(tour_titles))"

# The vault has met the node: its store is open and its claim known.
perf "sync mark .*, synced$" "$at"

at=$(tour_mark)
tour_key "$TOUR_WIN" alt+7
perf "panel organisation .*, 2 groups (0 admitted), 2 people, 0 invitations, [01] vaults, 0 given access" "$at"
shot plan

# The focus starts on the first group's role (writer); Tab reaches its "Use at role".
at=$(tour_mark)
tour_key "$TOUR_WIN" Tab Return
perf "panel organisation .*, 2 groups (1 admitted), 2 people, 0 invitations, 1 vaults, 0 given access" "$at"
shot admitted

# From the first group's role: its two buttons, the second group's role and button, Bea's role and
# "Add at role", the vault's "Strike", then Bea's access to the vault.
at=$(tour_mark)
tour_key "$TOUR_WIN" alt+7
perf "panel organisation .*, 1 vaults, 0 given access" "$at"
at=$(tour_mark)
tour_key "$TOUR_WIN" Tab Tab Tab Tab Tab Tab Tab Tab Down
perf "panel organisation .*, 1 vaults, 1 given access" "$at"
shot access
tour_stop_clean
