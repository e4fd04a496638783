/*
 * Gathers one rights::Membership by calling the scope manifest's readers for the header, invites,
 * members and devices, and the readers of manifest_records.h for the rest. Honour levels are
 * clamped on the way, so callers get the bounded value and not the stored one. The heads are taken
 * from the same document, which ties the reading to the state it describes.
 */
#include "membership/manifest_read.h"

#include <algorithm>

#include "membership/manifest_records.h"
#include "membership/rights/bindings.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership {
namespace {

// Any member may write a device's honour level: it reads within [0, 2^20], never negative and
// never near an integer's bound.
int64_t CappedHonors(int64_t honors) { return std::clamp<int64_t>(honors, 0, 1 << 20); }

}  // namespace

std::string HeadsKey(const crdt::Doc& doc) {
  std::vector<crdt::ChangeHash> heads = doc.Heads();
  // Sorting makes the key depend on the set of heads alone, not on the order they are listed in.
  std::sort(heads.begin(), heads.end());
  std::string out;
  for (const crdt::ChangeHash& h : heads) {
    if (!out.empty()) out += ',';
    out += h.String();
  }
  return out;
}

rights::Membership ReadMembership(const crdt::Doc& doc) {
  rights::Membership m;
  m.scope_hex = notedoc::ScopeIDHex(doc);
  m.founder = notedoc::Founder(doc);
  m.heads = HeadsKey(doc);
  m.invites = notedoc::Invites(doc);
  m.members = notedoc::Members(doc);
  m.devices = notedoc::Devices(doc);
  for (auto& [id, device] : m.devices) device.honors = CappedHonors(device.honors);
  m.rules = FolderRulesIn(doc, rights::kRulesMap);
  m.group_rules = FolderRulesIn(doc, rights::kGroupRulesMap);
  m.agent_rules = FolderRulesIn(doc, rights::kAgentRulesMap);
  m.groups = GroupsIn(doc);
  m.group_members = GroupMembersIn(doc);
  m.roster = RosterIn(doc);
  m.key_gen = notedoc::KeyGen(doc);
  m.bucket_admin = LastBucketAdmin(doc);
  return m;
}

}  // namespace tavry::membership
