/*
 * Reads and writes rules, groups, group memberships and bucket-admin keys as entries of nested
 * maps in the replicated document. Concurrent writers can leave several objects under one key, so
 * the rule and group readers return each copy as a record of its own, and the writers look through
 * the copies before they write, which makes a repeated write do nothing. The Retire functions
 * share one helper that marks the copies with a matching time. Whatever was written ends in a
 * single commit.
 */
#include "membership/manifest_records.h"

#include <charconv>

#include "membership/rights/bindings.h"
#include "membership/scope_names.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/values.h"

namespace tavry::membership {
namespace {

using crdt::ObjId;
using crdt::Reader;
using notedoc::BytesOf;
using notedoc::MapObjs;
using notedoc::MapObjsAt;
using notedoc::MaxInt;
using notedoc::Str;
using notedoc::WriteTargetAt;

// Calls `fn(key, entry)` for every entry object under every copy of `parent`'s map `name`.
template <typename Fn>
void EachEntry(const Reader& r, ObjId parent, std::string_view name, Fn fn) {
  // Both levels may hold conflicting copies: with two copies of the map and two entries under a
  // key in each, `fn` runs four times for that key.
  for (ObjId copy : MapObjs(r, parent, name)) {
    for (const std::string& key : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, key)) fn(key, entry);
    }
  }
}

// A time of 0 in the result means the entry is not retired. The time's key is a parameter because
// rules keep it under "removedAt", groups and group memberships under "removed".
Retirement ReadRetirement(const Reader& r, ObjId entry, std::string_view at_key) {
  return Retirement{.at = MaxInt(r, entry, at_key),
                    .by = Str(r, entry, "removedBy"),
                    .sig = BytesOf(r, entry, "removalSig")};
}

// `by.at` must not be 0, or the entry would still read as not retired whatever remover and
// signature stand beside it.
void WriteRetirement(crdt::Doc& doc, ObjId entry, std::string_view at_key, const Retirement& by) {
  doc.Put(entry, at_key, crdt::NewInt(by.at));
  doc.Put(entry, "removedBy", crdt::NewStr(by.by));
  doc.Put(entry, "removalSig", crdt::NewBytes(by.sig));
}

// Ends a writer's work: the puts made before it go into one commit, and without any there is no
// commit, so the document's heads stay as they were.
base::Result<bool> Committed(crdt::Doc& doc, bool wrote) {
  if (wrote) notedoc::CommitMembership(doc);
  return wrote;
}

// Retires the copies under `path` whose `At` (under `at_key`) is `record_at` and that carry no
// retirement yet.
base::Result<bool> Retire(crdt::Doc& doc, std::initializer_list<std::string_view> path,
                          std::string_view at_key, std::string_view removed_key, int64_t record_at,
                          const Retirement& by) {
  bool wrote = false;
  for (ObjId entry : MapObjsAt(doc, path)) {
    // Only the record the caller means is retired: with copies at 5000 and 6000 and `record_at`
    // 5000, the one at 6000 stays in force.
    if (MaxInt(doc, entry, at_key) != record_at) continue;
    // A copy carrying another remover's retirement, or a bare time, takes this one: the rule
    // table may honour neither.
    const Retirement stored = ReadRetirement(doc, entry, removed_key);
    // Retiring again as the same remover writes nothing, even with another time or signature.
    if (stored.at != 0 && stored.by == by.by) continue;
    WriteRetirement(doc, entry, removed_key, by);
    wrote = true;
  }
  return Committed(doc, wrote);
}

}  // namespace

RuleMap FolderRulesIn(const Reader& r, std::string_view map) {
  RuleMap out;
  for (ObjId copy : MapObjs(r, crdt::kRootObjId, map)) {
    for (const std::string& folder : r.Keys(copy)) {
      EachEntry(r, copy, folder, [&](const std::string& member, ObjId entry) {
        FolderRule rule{.folder = folder,
                        .member = member,
                        .allow = notedoc::BoolOf(r, entry, "allow"),
                        .role = Str(r, entry, "role"),
                        .set_by = Str(r, entry, "addedBy"),
                        .at = MaxInt(r, entry, "addedAt"),
                        .sig = BytesOf(r, entry, "memberCert"),
                        .removed = ReadRetirement(r, entry, "removedAt")};
        // The folder's list is created only here, so a folder whose records all have a time of 0
        // gets no key in the result. Two forks that each set a rule for the same member give two
        // rules in the list.
        if (rule.at != 0) out[folder].push_back(std::move(rule));
      });
    }
  }
  return out;
}

std::vector<Group> GroupsIn(const Reader& r) {
  std::vector<Group> out;
  EachEntry(r, crdt::kRootObjId, rights::kGroupsMap, [&](const std::string& id, ObjId entry) {
    Group g{.id = id,
            .name = Str(r, entry, "name"),
            .by = Str(r, entry, "by"),
            .at = MaxInt(r, entry, "at"),
            .sig = BytesOf(r, entry, "sig"),
            .removed = ReadRetirement(r, entry, "removed")};
    if (g.at != 0) out.push_back(std::move(g));
  });
  return out;
}

std::vector<GroupMember> GroupMembersIn(const Reader& r) {
  std::vector<GroupMember> out;
  for (ObjId copy : MapObjs(r, crdt::kRootObjId, rights::kGroupMembersMap)) {
    for (const std::string& group : r.Keys(copy)) {
      EachEntry(r, copy, group, [&](const std::string& person, ObjId entry) {
        GroupMember g{.group = group,
                      .person = person,
                      .by = Str(r, entry, "by"),
                      .at = MaxInt(r, entry, "at"),
                      .sig = BytesOf(r, entry, "sig"),
                      .removed = ReadRetirement(r, entry, "removed")};
        if (g.at != 0) out.push_back(std::move(g));
      });
    }
  }
  return out;
}

std::map<std::string, RosterEntry> RosterIn(const Reader& r) {
  std::map<std::string, RosterEntry> out;
  for (auto& [person, p] : notedoc::CountingPeople(r)) {
    // The name is tested before it is moved out. An unusable one becomes empty, while the person
    // and the departure time are kept.
    out[person] = {p.left_at, UsableName(p.name) ? std::move(p.name) : ""};
  }
  return out;
}

std::optional<BucketAdminRecord> LastBucketAdmin(const Reader& r) {
  std::optional<BucketAdminRecord> last;
  for (ObjId scope : MapObjs(r, crdt::kRootObjId, "scope")) {
    EachEntry(r, scope, "bucketAdmins", [&](const std::string& gen, ObjId entry) {
      // Generations are compared as numbers because as text "10" sorts before "9". The whole key
      // must parse: "3x" stops before its end and is skipped, and so is "-1".
      int64_t from = -1;
      auto [end, ec] = std::from_chars(gen.data(), gen.data() + gen.size(), from);
      if (ec != std::errc() || end != gen.data() + gen.size() || from < 0) return;
      // Among conflicting copies of the same generation the first one read is kept.
      if (last && last->from >= from) return;
      // The key goes through BucketAdminPub because a record may hold it under "key" instead of
      // "pub".
      last = BucketAdminRecord{.pub = notedoc::BucketAdminPub(r, entry),
                               .from = from,
                               .by = Str(r, entry, "by"),
                               .sig = BytesOf(r, entry, "sig")};
    });
  }
  return last;
}

base::Result<bool> PutFolderRuleIn(crdt::Doc& doc, std::string_view map, const FolderRule& rule) {
  if (rule.folder.empty() || rule.member.empty() || rule.at == 0) return false;
  for (ObjId entry : MapObjsAt(doc, {map, rule.folder, rule.member})) {
    // One matching copy is enough, so putting either side of a conflict again writes nothing.
    // Signer and signature are not compared: a rule that differs only in those is not written.
    if (MaxInt(doc, entry, "addedAt") == rule.at &&
        notedoc::BoolOf(doc, entry, "allow") == rule.allow &&
        Str(doc, entry, "role") == rule.role) {
      return false;
    }
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {map, rule.folder, rule.member}));
  doc.Put(entry, "allow", crdt::NewBool(rule.allow));
  doc.Put(entry, "role", crdt::NewStr(rule.role));
  doc.Put(entry, "addedBy", crdt::NewStr(rule.set_by));
  doc.Put(entry, "addedAt", crdt::NewInt(rule.at));
  doc.Put(entry, "memberCert", crdt::NewBytes(rule.sig));
  // Clears a removal time left in an entry that is being reused, or a new rule at 7000 would read
  // as retired by the old 6000. It must come before the rule's own retirement is written below,
  // which sets the same key.
  doc.Put(entry, "removedAt", crdt::NewInt(0));
  doc.Put(entry, "seen", crdt::NewInt(rule.at));
  if (rule.removed.at != 0) WriteRetirement(doc, entry, "removedAt", rule.removed);
  return Committed(doc, true);
}

base::Result<bool> PutGroup(crdt::Doc& doc, const Group& g) {
  if (g.id.empty() || g.name.empty() || g.at == 0) return false;
  for (ObjId entry : MapObjsAt(doc, {rights::kGroupsMap, g.id})) {
    // The signature is not compared, but the name is: renaming "Editors" to "Writers" with the
    // same time and signer is still written.
    if (MaxInt(doc, entry, "at") == g.at && Str(doc, entry, "name") == g.name &&
        Str(doc, entry, "by") == g.by) {
      return false;
    }
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {rights::kGroupsMap, g.id}));
  doc.Put(entry, "name", crdt::NewStr(g.name));
  doc.Put(entry, "by", crdt::NewStr(g.by));
  doc.Put(entry, "at", crdt::NewInt(g.at));
  doc.Put(entry, "sig", crdt::NewBytes(g.sig));
  doc.Put(entry, "seen", crdt::NewInt(g.at));
  if (g.removed.at != 0) WriteRetirement(doc, entry, "removed", g.removed);
  return Committed(doc, true);
}

base::Result<bool> PutGroupMember(crdt::Doc& doc, const GroupMember& g) {
  if (g.group.empty() || g.person.empty() || g.at == 0) return false;
  for (ObjId entry : MapObjsAt(doc, {rights::kGroupMembersMap, g.group, g.person})) {
    // A membership has no content beyond its group and person, which are the path, so time and
    // signer alone tell whether it is already there.
    if (MaxInt(doc, entry, "at") == g.at && Str(doc, entry, "by") == g.by) return false;
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId entry,
                         WriteTargetAt(doc, {rights::kGroupMembersMap, g.group, g.person}));
  doc.Put(entry, "by", crdt::NewStr(g.by));
  doc.Put(entry, "at", crdt::NewInt(g.at));
  doc.Put(entry, "sig", crdt::NewBytes(g.sig));
  doc.Put(entry, "seen", crdt::NewInt(g.at));
  return Committed(doc, true);
}

base::Result<bool> RetireFolderRuleIn(crdt::Doc& doc, std::string_view map, const FolderRule& rule,
                                      const Retirement& by) {
  // The time alone picks the copies: a deny and an allow for the same member, both at 5000, are
  // retired together.
  return Retire(doc, {map, rule.folder, rule.member}, "addedAt", "removedAt", rule.at, by);
}

base::Result<bool> RetireGroup(crdt::Doc& doc, const Group& g, const Retirement& by) {
  return Retire(doc, {rights::kGroupsMap, g.id}, "at", "removed", g.at, by);
}

base::Result<bool> RetireGroupMember(crdt::Doc& doc, const GroupMember& g, const Retirement& by) {
  return Retire(doc, {rights::kGroupMembersMap, g.group, g.person}, "at", "removed", g.at, by);
}

base::Result<bool> PutBucketAdmin(crdt::Doc& doc, const BucketAdminRecord& rec) {
  if (rec.pub.size() != 32 || rec.from < 0) return false;
  // Plain decimal digits, which LastBucketAdmin parses back in full.
  const std::string gen = std::to_string(rec.from);
  // Any entry under the generation blocks the write, even one with another key or signer, so the
  // first key recorded for a generation is not replaced. An older generation may still be added
  // after a newer one: 1 after 3 is written, and LastBucketAdmin goes on answering 3.
  if (!MapObjsAt(doc, {"scope", "bucketAdmins", gen}).empty()) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"scope", "bucketAdmins", gen}));
  doc.Put(entry, "pub", crdt::NewBytes(rec.pub));
  doc.Put(entry, "by", crdt::NewStr(rec.by));
  doc.Put(entry, "sig", crdt::NewBytes(rec.sig));
  return Committed(doc, true);
}

}  // namespace tavry::membership
