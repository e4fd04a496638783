/*
 * Builds the byte strings that group and membership signatures cover, checks those signatures, and
 * reads and writes the records in a manifest document. The readers turn stored maps into plain
 * structs, and each writer starts from the matching reader, so a repeated call finds its own
 * result and returns false without a commit. Writers store a signature as given and never verify
 * it; a caller that relies on a record has to verify it after reading. The commit comes after the
 * last field is put, so the fields of one statement land together.
 */
#include "notedoc/manifest/groups.h"

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/entries.h"

namespace tavry::notedoc {

namespace {

// The length and emptiness tests short-circuit, so a record with no signature or a key of the
// wrong length reads as unverified without reaching Ed25519Verify.
bool Verifies(std::span<const uint8_t> pub, const ByteString& binding, const ByteString& sig) {
  return pub.size() == 32 && !sig.empty() && base::Ed25519Verify(pub, binding, sig);
}

// Writes the fields groups and memberships share and leaves the commit to the caller. `removed` is
// not touched: an earlier retirement stays and is outweighed only by a larger `at`. With `removed`
// at 5500, a statement at 6000 is live and one at 5500 is not.
void PutStatement(Doc& doc, ObjId entry, const std::string& by, int64_t at, const ByteString& sig) {
  doc.Put(entry, "by", crdt::NewStr(by));
  doc.Put(entry, "at", crdt::NewInt(at));
  doc.Put(entry, "sig", crdt::NewBytes(sig));
  doc.Put(entry, "seen", crdt::NewInt(at));
}

}  // namespace

// The tag and the order of the fields are part of what is signed, so changing either makes the
// signatures already stored fail.
ByteString GroupBinding(const std::string& scope_id, const std::string& group,
                        const std::string& name, const std::string& by, int64_t at) {
  return Binding("tavry/group/v1").Text(scope_id).Text(group).Text(name).Text(by).Time(at).Done();
}

// Group and person are both covered, so a signature copied onto another person's entry fails. The
// group's name is not, so renaming a group leaves its memberships valid.
ByteString GroupMemberBinding(const std::string& scope_id, const std::string& group,
                              const std::string& person, const std::string& by, int64_t at) {
  return Binding("tavry/group-member/v1")
      .Text(scope_id)
      .Text(group)
      .Text(person)
      .Text(by)
      .Time(at)
      .Done();
}

// The scope id comes from the caller, not from the record, so a group copied in from another scope
// does not verify.
bool VerifyGroup(const std::string& scope_id, std::span<const uint8_t> pub, const Group& g) {
  return Verifies(pub, GroupBinding(scope_id, g.id, g.name, g.by, g.at), g.sig);
}

bool VerifyGroupMember(const std::string& scope_id, std::span<const uint8_t> pub,
                       const GroupMember& m) {
  return Verifies(pub, GroupMemberBinding(scope_id, m.group, m.person, m.by, m.at), m.sig);
}

std::map<std::string, Group> Groups(const Reader& r) {
  std::map<std::string, Group> out;
  EachEntry(r, kRootObjId, "groups", [&](const std::string& id, ObjId e) {
    Group g{.id = id,
            .name = Str(r, e, "name"),
            .by = Str(r, e, "by"),
            .at = MaxInt(r, e, "at"),
            .sig = BytesOf(r, e, "sig"),
            .removed_at = MaxInt(r, e, "removed")};
    // MaxInt gives 0 when there is no integer, so an entry without a time is dropped here instead
    // of being listed with time 0.
    if (g.at != 0) out[id] = std::move(g);
  });
  return out;
}

std::map<std::string, std::vector<GroupMember>> GroupMembers(const Reader& r) {
  std::map<std::string, std::vector<GroupMember>> out;
  EachNestedEntry(r, "groupMembers",
                  [&](const std::string& group, const std::string& person, ObjId e) {
                    GroupMember m{.group = group,
                                  .person = person,
                                  .by = Str(r, e, "by"),
                                  .at = MaxInt(r, e, "at"),
                                  .sig = BytesOf(r, e, "sig"),
                                  .removed_at = MaxInt(r, e, "removed")};
                    if (m.at != 0) out[group].push_back(std::move(m));
                  });
  return out;
}

base::Result<bool> PutGroup(Doc& doc, const std::string& id, const std::string& name,
                            const std::string& by, int64_t at, const ByteString& sig,
                            int64_t removed_at) {
  if (id.empty() || name.empty() || at == 0) return false;
  std::map<std::string, Group> all = Groups(doc);
  if (auto it = all.find(id); it != all.end()) {
    const Group& g = it->second;
    // The signature is not compared: the same time, name and signer with other signature bytes
    // counts as recorded, and the first signature stays.
    if (g.at == at && g.name == name && g.by == by) return false;
  }
  // Taken only after both refusals, so a false return has not touched the document.
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "groups", id));
  doc.Put(entry, "name", crdt::NewStr(name));
  PutStatement(doc, entry, by, at, sig);
  if (removed_at != 0) doc.Put(entry, "removed", crdt::NewInt(removed_at));
  CommitMembership(doc);
  return true;
}

base::Result<bool> RetireGroup(Doc& doc, const std::string& id, int64_t at) {
  std::map<std::string, Group> all = Groups(doc);
  auto it = all.find(id);
  if (it == all.end() || !it->second.Live()) return false;
  if (!RetireLiveCopies(doc, {"groups", id}, "at", "removed", at)) return false;
  CommitMembership(doc);
  return true;
}

base::Result<bool> PutGroupMember(Doc& doc, const std::string& group, const std::string& person,
                                  const std::string& by, int64_t at, const ByteString& sig) {
  if (group.empty() || person.empty() || at == 0) return false;
  std::map<std::string, std::vector<GroupMember>> all = GroupMembers(doc);
  if (auto it = all.find(group); it != all.end()) {
    auto same = [&](const GroupMember& m) {
      return m.person == person && m.at == at && m.by == by;
    };
    // A person can have several entries after a merge, so a match on one of them is enough to call
    // the statement recorded.
    if (std::any_of(it->second.begin(), it->second.end(), same)) return false;
  }
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"groupMembers", group, person}));
  PutStatement(doc, entry, by, at, sig);
  CommitMembership(doc);
  return true;
}

base::Result<bool> RetireGroupMember(Doc& doc, const std::string& group, const std::string& person,
                                     int64_t at) {
  std::map<std::string, std::vector<GroupMember>> all = GroupMembers(doc);
  auto it = all.find(group);
  if (it == all.end()) return false;
  // One live entry is enough to go on: a retired copy listed first must not hide a live one behind
  // it.
  auto live = [&](const GroupMember& m) { return m.person == person && m.Live(); };
  if (std::none_of(it->second.begin(), it->second.end(), live)) return false;
  if (!RetireLiveCopies(doc, {"groupMembers", group, person}, "at", "removed", at)) return false;
  CommitMembership(doc);
  return true;
}

}  // namespace tavry::notedoc
