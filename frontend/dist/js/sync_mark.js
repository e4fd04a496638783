// The words the sync mark and the sync panel show for a vault's sync state (the service's
// `SyncState` record): one short label for the top bar, the sentence behind it and, when there is
// one, what holds the vault back. Nothing here touches the page, so the texts are tested alone.
import {whenText} from "./when.js";

const whole = (n) => (Number.isSafeInteger(n) && n >= 0 ? n : 0);

// Why a vault connected to its node still does not sync with another device's copy. The record
// names the other device as the vault's membership does (its name, else the start of its id).
export function apartText(apart) {
  if (!apart || typeof apart !== "object") return "";
  if (apart.revoked) {
    return "this copy of the vault runs as a device your person set records as removed, so no " +
        "new key will reach it: take the vault off this device and fetch it again from another " +
        "of your devices";
  }
  const device = typeof apart.device === "string" && apart.device ? apart.device : "another device";
  const theirs = whole(apart.theirs), ours = whole(apart.ours);
  if (apart.behind) {
    return `device ${device} is at key generation ${theirs} and this device, at ${ours}, was not ` +
        "given that key: the two sync with different copies of the vault";
  }
  return `device ${device} is still at key generation ${theirs}, behind this device's ${ours}: ` +
      "the two sync with different copies of the vault until it catches up";
}

// What keeps a vault that reads "pending" from "synced", one clause each.
export function heldText(s) {
  const held = [];
  if (s.unsent) held.push("changes made here wait to be sent to the node");
  if (s.inbound) held.push("changes from another device wait to be taken in");
  const refused = whole(s.refused);
  if (refused === 1) held.push("1 piece of a change was refused by this device's store");
  else if (refused > 1) held.push(`${refused} pieces of changes were refused by this device's store`);
  if (typeof s.shortfall === "string" && s.shortfall) {
    held.push(`the last exchange with another device failed: ${s.shortfall}`);
  }
  return held.join("; ");
}

// How far a running sync is: its first round, or what it is carrying.
function progressText(s) {
  if (!s.caughtUp) return "the first sync since the vault was opened";
  if (s.inbound) return "taking in changes from another device";
  if (s.unsent) return "sending the changes made here";
  return "comparing this device's notes with the node's";
}

// The mark for one record: {state, label, sentence, detail}. `state` is the record's word (one
// the page does not know reads as "syncing"), `label` the top bar's text, `sentence` what it
// means, `detail` the error or what holds the vault back ("" when nothing does).
export function markFor(record) {
  const s = record && typeof record === "object" ? record : {};
  const known = ["local", "offline", "syncing", "pending", "synced"];
  const state = known.includes(s.state) ? s.state : "syncing";
  const last = whole(s.at) > 0 ? ` Last synced ${whenText(s.at)}.` : "";
  const detail = typeof s.detail === "string" ? s.detail : "";
  switch (state) {
    case "local":
      return {state, label: "Not synced", detail: "",
              sentence: "This vault syncs with no node: its notes stay on this device."};
    case "synced":
      return {state, label: "✓ Synced", detail: "",
              sentence: `Every change is with the node.${last}`};
    case "pending":
      return {state, label: "Changes waiting", detail: heldText(s),
              sentence: `Some changes are held until the next sync.${last}`};
    case "syncing":
      return {state, label: "Syncing…", detail: "", sentence: `Syncing: ${progressText(s)}.`};
    default:
      break;
  }
  // Nobody set up a node and nobody asked the vault to sync: the default node it tries is out of
  // reach, which is no failure of anything the person did.
  if (!s.connected && s.quiet === true) {
    return {state: "local", label: "Not syncing", detail: "",
            sentence: "No node was set up for this vault and the default node cannot be reached, " +
                "so its notes stay on this device. Sync now tries the node."};
  }
  if (!s.connected) {
    return {state, label: "Offline", detail,
            sentence: `The node cannot be reached. Changes are kept here and sent once it is back.${last}`};
  }
  if (s.apart) return {state, label: "Not syncing", detail: apartText(s.apart),
                       sentence: "This device and another hold different copies of the vault."};
  return {state, label: "Sync failed", detail: detail || "the round ended without saying why",
          sentence: `The last sync failed; the next one tries again.${last}`};
}

// When the vault last heard from a device, as its row in the panel says it.
export function seenText(device) {
  if (!device || typeof device !== "object") return "";
  if (device.isSelf) return "this device";
  const seen = whole(device.lastSeen);
  return seen > 0 ? `last seen ${whenText(seen)}` : "not seen yet";
}

// Where the vault syncs, as the panel and the vault's properties say it.
export function nodeLine(props) {
  const url = props && typeof props.cloudURL === "string" ? props.cloudURL : "";
  return url ? `Syncs through the node ${url}` : "Syncs through no node";
}
