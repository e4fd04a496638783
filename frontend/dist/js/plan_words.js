// What the plans panel says: the person's memberships, an invitation's preview, and for a plan
// they manage its people, the vaults an invitation cannot reach from here and the plan's vaults.
// Names come from other people, so each is cut and drawn as the text it is (outsideText).
import {outsideText} from "./organisation_words.js";

// The roles a plan gives its people, lowest first.
export const kPlanRoles = ["member", "admin", "owner"];

// A role as shown: one of the plan's, "member" for anything else a peer sent.
function planRole(role) {
  return kPlanRoles.includes(role) ? role : "member";
}

// The access an invitation grants in one of the plan's vaults: its words and the roles sent.
export const kGrantChoices = [["no access", ""], ["read", "reader"], ["write", "writer"]];

// A plan is named by its owner.
export function planName(plan) {
  const owner = plan && (plan.owner || plan.name);
  return outsideText(owner) || "A plan";
}

// One membership as a line: the plan and this person's role in it.
export function membershipLine(m) {
  return {name: planName(m), role: planRole(m.role)};
}

// What joining by a previewed invitation means.
export function previewText(p) {
  const role = planRole(p.role);
  if (p.member) return `You are in ${planName(p)} already.`;
  return `${planName(p)} invites you to join as ${role}.`;
}

// A person of a managed plan: name, state in words, and which controls the row offers.
export function personRow(p) {
  const name = outsideText(p.name) || (p.you ? "You" : p.unknown ? "Somebody the plan has no record of" : "Somebody");
  let state = p.state === "invited" ? "invited" : p.state === "removing" ? "removing" : "active";
  if (p.state === "removing" && p.pending > 0) state += ` (${p.pending === 1 ? "1 node" : `${p.pending} nodes`} left)`;
  // Until their key stands on the plan's list at its home node, a member's devices are not let in.
  if (p.state === "active" && !p.listed && !p.service) state += " · not on the plan's list yet";
  if (p.you) state += " · you";
  if (p.service) state += " · a service";
  return {
    name, state,
    role: planRole(p.role),
    // Roles change for people who joined; removal needs the member id the service knows.
    canRole: p.state === "active" && !p.you && Boolean(p.invite) && Boolean(p.member),
    canRemove: p.state === "active" && !p.you && Boolean(p.member),
    canWithdraw: p.state === "invited" && Boolean(p.invite),
  };
}

// How many people of a view stand in each state, and how many besides the viewer are on the
// plan's list, for the panel's line in the log.
export function stateCounts(people) {
  const counts = {active: 0, invited: 0, removing: 0, othersListed: 0};
  for (const p of people) {
    if (Object.hasOwn(counts, p.state)) counts[p.state]++;
    if (p.listed && !p.you) counts.othersListed++;
  }
  return counts;
}

// The grants chosen in the invitation form: vault id to role, without the vaults given none.
export function chosenGrants(choices) {
  const grants = {};
  for (const [vault, role] of choices) if (role) grants[vault] = role;
  return grants;
}

// The vaults an invitation cannot reach from this device, by name where the plan's register has
// one; empty when there is none.
export function elsewhereText(elsewhere, vaults) {
  if (!Array.isArray(elsewhere) || elsewhere.length === 0) return "";
  const names = new Map((vaults || []).map((v) => [v.vault, outsideText(v.name)]));
  const list = elsewhere.map((id) => names.get(id) || id).join(", ");
  return `Not reachable from this device: ${list}. A device of the plan's managers that holds them brings the person in.`;
}
