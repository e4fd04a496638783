# shellcheck shell=bash
# For the window tours of plans (organisations), sourced after tour.sh: a development relay node
# and membership service on the loopback for the tour's run, both ended with it.
#
#   org_tour_services "$devnode" "$devhub"   # TOUR_NODE, TOUR_HUB, TOUR_CREDENTIAL; exported
#                                            # TAVRY_CLOUD_ADDR names the node
#   TOUR_MORE_PIDS="$b_pid"                  # further processes the tour's end kills
#
# The node keeps its lists under TOUR_WORK/node; the service holds the plan "acme", whose owner's
# credential is TOUR_CREDENTIAL. A failure to start ends the tour through tour_fail.

_org_tour_finish() {
  local code=$? pid
  for pid in ${TOUR_MORE_PIDS:-} "$_org_node_pid" "$_org_hub_pid"; do kill -KILL "$pid" 2>/dev/null || true; done
  (exit "$code")
  _tour_finish
}

org_tour_services() {
  local work=$TOUR_WORK
  "$1" --listen 127.0.0.1:0 --data "$work/node" >"$work/node.out" 2>&1 &
  _org_node_pid=$!
  "$2" --org acme >"$work/hub.out" 2>&1 &
  _org_hub_pid=$!
  trap _org_tour_finish EXIT
  tour_wait 30 grep -q '^ready' "$work/node.out" || tour_fail "the node did not start: $(cat "$work/node.out")"
  tour_wait 30 grep -q '^ready' "$work/hub.out" || tour_fail "the hub did not start: $(cat "$work/hub.out")"
  TOUR_NODE=$(sed -n 's/^tcp \(.*\)$/tcp:\/\/\1/p' "$work/node.out" | head -1)
  TOUR_HUB=$(sed -n 's/^hub //p' "$work/hub.out")
  TOUR_CREDENTIAL=$(sed -n 's/^owner acme //p' "$work/hub.out")
  [ -n "$TOUR_NODE" ] && [ -n "$TOUR_HUB" ] && [ -n "$TOUR_CREDENTIAL" ] ||
    tour_fail "no node or hub: $(cat "$work/node.out" "$work/hub.out")"
  export TAVRY_CLOUD_ADDR=$TOUR_NODE
}
