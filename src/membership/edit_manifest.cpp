/*
 * Applies an edit to the membership as a difference: EditMembership reads the document, runs the
 * edit on a copy and hands both states to WriteMembership, which writes header, members, devices
 * and rules in that order. The comparison walks the edited state, so dropping an entry from it
 * deletes nothing in the document; rules and groups are retired through their `removed` mark
 * instead. The first error returns at once, and no step here undoes the writes made before it.
 */
#include "membership/edit_manifest.h"

#include <algorithm>

#include "membership/manifest_read.h"
#include "membership/manifest_records.h"
#include "membership/rights/bindings.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership {
namespace {

using rights::Membership;

// Ands the outcome of one writer into `wrote`; the first error ends the write-back.
#define TAVRY_WRITE(wrote, expr)                     \
  do {                                               \
    TAVRY_ASSIGN_OR_RETURN(bool wrote_one_, (expr)); \
    (wrote) |= wrote_one_;                           \
  } while (0)

// Builds the whole record for PutMember; PutMemberAdmission, by contrast, is handed only the
// admission and the role.
notedoc::Member ToManifest(const rights::Member& m) {
  return notedoc::Member{.id = m.id,
                         .sign_pub = m.sign_pub,
                         .box_pub = m.box_pub,
                         .color = m.color,
                         .role = m.role,
                         .added_by = m.added_by,
                         .cert = m.cert,
                         .added_at = m.added_at,
                         .provisional = m.provisional,
                         .origin = m.origin,
                         .person = m.person};
}

base::Result<bool> WriteHeader(crdt::Doc& doc, const Membership& before, const Membership& after) {
  bool wrote = false;
  // The founder is written only where there was none, so an edit that changes an existing founder
  // has no effect on the document.
  if (before.founder.empty() && !after.founder.empty()) {
    TAVRY_WRITE(wrote, notedoc::SetFounder(doc, after.founder));
  }
  if (after.scope_hex != before.scope_hex) {
    TAVRY_WRITE(wrote, notedoc::SetScopeID(doc, after.scope_hex));
  }
  // Only a rise is written: going from 3 to 4 writes 4, going from 4 to 3 writes nothing.
  if (after.key_gen > before.key_gen) TAVRY_WRITE(wrote, notedoc::SetKeyGen(doc, after.key_gen));
  // An existing record is compared by its generation alone, so one with the same `from` is not
  // written again.
  if (after.bucket_admin &&
      (!before.bucket_admin || before.bucket_admin->from != after.bucket_admin->from)) {
    TAVRY_WRITE(wrote, PutBucketAdmin(doc, *after.bucket_admin));
  }
  return wrote;
}

base::Result<bool> WriteMembers(crdt::Doc& doc, const Membership& before, const Membership& after) {
  bool wrote = false;
  for (const auto& [id, m] : after.members) {
    auto was = before.members.find(id);
    if (was == before.members.end()) {
      TAVRY_WRITE(wrote, notedoc::PutMember(doc, ToManifest(m)));
      continue;
    }
    const rights::Member& old = was->second;
    // Covers a record that gains its first certificate, as ConfirmMember may cause. That call also
    // clears `provisional`, so the check below then writes the full record as well.
    if (old.cert.empty() && !m.cert.empty()) {
      TAVRY_WRITE(wrote, notedoc::PutMemberAdmission(doc, id, m.added_by, m.cert, m.role));
    }
    // These four fields decide whether a known member is put again; a change in another field
    // alone does not lead to a full write.
    if (m.role != old.role || m.color != old.color || m.provisional != old.provisional ||
        m.origin != old.origin) {
      TAVRY_WRITE(wrote, notedoc::PutMember(doc, ToManifest(m)));
    }
  }
  return wrote;
}

base::Result<bool> WriteDevices(crdt::Doc& doc, const Membership& before, const Membership& after) {
  bool wrote = false;
  for (const auto& [id, d] : after.devices) {
    auto was = before.devices.find(id);
    // Null for a device that `before` lacks; the checks below then put the whole record and count
    // its earlier honors as 0.
    const rights::Device* old = was == before.devices.end() ? nullptr : &was->second;
    notedoc::Device put{.id = id,
                        .user = d.user,
                        .sign_pub = d.sign_pub,
                        .cert = d.cert,
                        .cert_at = d.cert_at,
                        .box_pub = d.box_pub,
                        .box_sig = d.box_sig,
                        .platform = d.platform,
                        .added_at = d.added_at};
    // An old entry without a signing key counts as not yet written, so the record is put in full.
    if (old == nullptr || old->sign_pub.empty() || old->platform != d.platform) {
      TAVRY_WRITE(wrote, notedoc::PutDevice(doc, put));
    }
    // Fills in a box key that a known device did not have; a new device already carries it in
    // `put`.
    if (old != nullptr && old->box_pub.empty() && !d.box_pub.empty()) {
      TAVRY_WRITE(wrote, notedoc::SetDeviceBox(doc, after.scope_hex, put));
    }
    // The value only grows: with 2 recorded, 3 is written and 1 is not.
    if (d.honors > (old ? old->honors : 0)) {
      TAVRY_WRITE(wrote, notedoc::SetDeviceHonors(doc, id, d.honors));
    }
  }
  return wrote;
}

// These overloads compare what identifies a record and leave out `removed`, so a rule retired in
// `after` is still matched with its unretired self in `before`. Comparing `removed` as well would
// make a retirement look like a new record.
bool SameRecord(const rights::FolderRule& a, const rights::FolderRule& b) {
  return a.member == b.member && a.at == b.at && a.allow == b.allow && a.role == b.role;
}
bool SameRecord(const rights::Group& a, const rights::Group& b) {
  return a.id == b.id && a.at == b.at && a.name == b.name && a.by == b.by;
}
bool SameRecord(const rights::GroupMember& a, const rights::GroupMember& b) {
  return a.group == b.group && a.person == b.person && a.at == b.at && a.by == b.by;
}

// Puts every record of `after` that `before` lacks, and retires those `before` held unretired or
// retired by somebody else.
template <typename T, typename Put, typename Retire>
base::Result<bool> WriteRecords(const std::vector<T>& before, const std::vector<T>& after, Put put,
                                Retire retire) {
  bool wrote = false;
  for (const T& rec : after) {
    auto was = std::find_if(before.begin(), before.end(),
                            [&](const T& old) { return SameRecord(old, rec); });
    if (was == before.end()) {
      TAVRY_WRITE(wrote, put(rec));
    } else if (rec.removed.at != 0 && was->removed.by != rec.removed.by) {
      // A `removed.at` of 0 means the record is in force. A retirement by the same person on both
      // sides is skipped, even when the times differ, so writing the same state twice retires
      // nothing again.
      TAVRY_WRITE(wrote, retire(rec));
    }
  }
  return wrote;
}

base::Result<bool> WriteRuleMap(crdt::Doc& doc, std::string_view map, const rights::RuleMap& before,
                                const rights::RuleMap& after) {
  // Stands in for a folder that had no rules. Being a named const list, it lets the conditional
  // below yield a reference instead of copying the folder's rules.
  static const std::vector<rights::FolderRule> kNone;
  bool wrote = false;
  for (const auto& [folder, rules] : after) {
    auto was = before.find(folder);
    TAVRY_WRITE(wrote,
                WriteRecords(
                    was == before.end() ? kNone : was->second, rules,
                    [&](const rights::FolderRule& r) { return PutFolderRuleIn(doc, map, r); },
                    [&](const rights::FolderRule& r) {
                      return RetireFolderRuleIn(doc, map, r, r.removed);
                    }));
  }
  return wrote;
}

base::Result<bool> WriteRules(crdt::Doc& doc, const Membership& before, const Membership& after) {
  bool wrote = false;
  // The three rule maps have one shape and differ by name, so the same writer serves them all.
  TAVRY_WRITE(wrote, WriteRuleMap(doc, rights::kRulesMap, before.rules, after.rules));
  TAVRY_WRITE(wrote,
              WriteRuleMap(doc, rights::kGroupRulesMap, before.group_rules, after.group_rules));
  TAVRY_WRITE(wrote,
              WriteRuleMap(doc, rights::kAgentRulesMap, before.agent_rules, after.agent_rules));
  TAVRY_WRITE(wrote, WriteRecords(
                         before.groups, after.groups,
                         [&](const rights::Group& g) { return PutGroup(doc, g); },
                         [&](const rights::Group& g) { return RetireGroup(doc, g, g.removed); }));
  TAVRY_WRITE(wrote, WriteRecords(
                         before.group_members, after.group_members,
                         [&](const rights::GroupMember& g) { return PutGroupMember(doc, g); },
                         [&](const rights::GroupMember& g) {
                           return RetireGroupMember(doc, g, g.removed);
                         }));
  return wrote;
}

}  // namespace

base::Result<bool> WriteMembership(crdt::Doc& doc, const Membership& before,
                                   const Membership& after) {
  bool wrote = false;
  // The header first: a member's certificate is judged against the founder written here.
  TAVRY_WRITE(wrote, WriteHeader(doc, before, after));
  TAVRY_WRITE(wrote, WriteMembers(doc, before, after));
  TAVRY_WRITE(wrote, WriteDevices(doc, before, after));
  TAVRY_WRITE(wrote, WriteRules(doc, before, after));
  return wrote;
}

#undef TAVRY_WRITE

base::Result<bool> EditMembership(crdt::Doc& doc, MembershipEdit edit, ReadingCache& readings) {
  const std::shared_ptr<const Membership> before = readings.Get(doc);
  // The edit works on a copy, because `before` is shared with the cache and must stay as it was
  // read for the comparison.
  Membership after = *before;
  TAVRY_ASSIGN_OR_RETURN(bool changed, edit(after));
  // The edit's own answer decides: on false nothing is written, whatever it did to the copy.
  if (!changed) return false;
  // This can still give false after the edit said true, when no writer finds a difference it
  // writes.
  return WriteMembership(doc, *before, after);
}

// A dry run: the edit is tried on a copy that is then thrown away, and its answer or error is
// returned while the document stays untouched. True means that the edit reports a change, not that
// a write would find one.
base::Result<bool> EditWrites(const crdt::Doc& doc, MembershipEdit edit, ReadingCache& readings) {
  Membership probe = *readings.Get(doc);
  return edit(probe);
}

// For callers without a cache of their own: this one lives for a single call, so no reading is
// reused by the next.
base::Result<bool> EditMembership(crdt::Doc& doc, MembershipEdit edit) {
  ReadingCache once;
  return EditMembership(doc, edit, once);
}

}  // namespace tavry::membership
