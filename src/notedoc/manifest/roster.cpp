/*
 * Reads and writes the signed list of a vault's people. ReadRoster is the centre: it goes through
 * each copy of the roster map and of an entry, has RecorderCheck judge the recorder's and the
 * departure's signatures, and keeps one copy per person together with its object id. The readers
 * drop that id; PutPerson and RetirePerson write to it and finish with one membership commit.
 * Neither writer verifies a signature, so what counts is decided anew at each read.
 */
#include "notedoc/manifest/roster.h"

#include <algorithm>
#include <optional>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

namespace {

Person ReadPerson(const Reader& r, ObjId entry, const std::string& id) {
  return Person{.id = id,
                .name = Str(r, entry, "name"),
                .role = Str(r, entry, "role"),
                .added_at = MaxInt(r, entry, "addedAt"),
                .added_by = Str(r, entry, "addedBy"),
                .sig = BytesOf(r, entry, "sig"),
                .left_at = MaxInt(r, entry, "leftAt"),
                .left_by = Str(r, entry, "leftBy"),
                .left_sig = BytesOf(r, entry, "leftSig")};
}

// The checks of one manifest's members, made once for every entry of the roster.
class RecorderCheck {
 public:
  explicit RecorderCheck(const Reader& r) : checked_(r), vault_(ScopeIDHex(r)) {}

  bool Verified(const Person& p) {
    const Member* by = Signer(p.added_by, p.added_at);
    if (by == nullptr || !AdmitsOthers(by->role)) return false;
    if (!base::Ed25519Verify(by->sign_pub, VaultPersonBinding(vault_, p), p.sig)) return false;
    return checked_.judge().walk().Verify(by->id);
  }

  // A departure signed by the adder, the person or somebody who admits others.
  bool LeftSigned(const Person& p) {
    if (p.left_at == 0) return false;
    const Member* by = Signer(p.left_by, p.left_at);
    if (by == nullptr) return false;
    // A member without a person id stands for himself, so he can still sign his own departure when
    // the roster lists him by his user id.
    const std::string& person = by->person.empty() ? by->id : by->person;
    if (by->id != p.added_by && person != p.id && !AdmitsOthers(by->role)) return false;
    // The entry's added_at is part of the message, so a departure signed for an entry added at
    // 5000 no longer fits once the person is recorded again at 9000.
    const ByteString msg = RosterRetirementBinding(vault_, p, p.left_at, p.left_by);
    return base::Ed25519Verify(by->sign_pub, msg, p.left_sig) &&
           checked_.judge().walk().Verify(by->id);
  }

 private:
  // The member `id` with a signing key, not removed at `at`; null otherwise.
  const Member* Signer(const std::string& id, int64_t at) {
    if (vault_.empty()) return nullptr;
    auto it = checked_.members().find(id);
    if (it == checked_.members().end() || it->second.sign_pub.size() != 32) return nullptr;
    return SignsAt(checked_.judge().removals(), it->second, at) ? &it->second : nullptr;
  }

  Checked checked_;
  std::string vault_;
};

struct Found {
  Person person;
  ObjId entry;
};

// Writers put into the copy the reader answers with, so that what they write is what is read
// back even when a person's entry was created on two devices at once.
std::map<std::string, Found> ReadRoster(const Reader& r) {
  std::map<std::string, Found> out;
  // Built at the first roster map found, so a manifest without one skips the membership checks,
  // and shared by all entries after that.
  std::optional<RecorderCheck> check;
  for (ObjId copy : MapObjs(r, kRootObjId, "roster")) {
    if (!check) check.emplace(r);
    for (const std::string& id : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, id)) {
        Person got = ReadPerson(r, entry, id);
        got.verified = check->Verified(got);
        got.left_signed = check->LeftSigned(got);
        auto [it, fresh] = out.try_emplace(id, Found{got, entry});
        // Verified then unverified keeps the first; in the other three combinations the later copy
        // takes over, also when neither is verified.
        if (fresh || (it->second.person.verified && !got.verified)) continue;
        it->second = Found{std::move(got), entry};
      }
    }
  }
  return out;
}

}  // namespace

ByteString VaultPersonBinding(const std::string& bound_id, const Person& p) {
  // These bytes are what existing signatures cover, so a change of field, order or width makes
  // them fail. The departure fields are left out, which is why leaving needs a signature of its
  // own.
  return Binding("tavry/vault-person/v1")
      .Text(bound_id)
      .Text(p.id)
      .Text(p.name)
      .Text(p.role)
      .BigEndian(static_cast<uint64_t>(p.added_at), 8)
      .Text(p.added_by)
      .Done();
}

ByteString RosterRetirementBinding(const std::string& bound_id, const Person& p, int64_t at,
                                   const std::string& by) {
  return RetirementBinding(bound_id, "roster", p.id, p.added_at, at, by);
}

PersonMap VaultPeople(const Reader& r) {
  PersonMap out;
  for (auto& [id, found] : ReadRoster(r)) out.emplace(id, std::move(found.person));
  return out;
}

PersonMap CountingPeople(const Reader& r) {
  PersonMap out;
  for (auto& [id, p] : VaultPeople(r)) {
    if (!p.verified) continue;
    // A departure stored at 6000 that nobody rightfully signed becomes 0 here, and the person
    // reads as live.
    p.left_at = p.SignedLeftAt();
    out.emplace(id, std::move(p));
  }
  return out;
}

// Call it once the other fields are final: id, name, role, added_at and added_by are signed as
// they stand.
void SignPerson(const std::string& bound_id, Person& p, std::span<const uint8_t, 64> priv) {
  const auto sig = base::Ed25519Sign(priv, VaultPersonBinding(bound_id, p));
  p.sig.assign(sig.begin(), sig.end());
}

std::vector<Person> SortedPeople(PersonMap people) {
  std::vector<Person> out;
  for (auto& [id, p] : people) out.push_back(std::move(p));
  std::sort(out.begin(), out.end(), [](const Person& a, const Person& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  });
  return out;
}

base::Result<bool> PutPerson(Doc& doc, const Person& p) {
  if (p.id.empty()) return false;
  std::map<std::string, Found> all = ReadRoster(doc);
  auto it = all.find(p.id);
  const Person* was = it == all.end() ? nullptr : &it->second.person;
  // Equal fields do not stop a person who has left, since recording them again is how they come
  // back.
  if (was && was->Live() && was->role == p.role && was->name == p.name &&
      was->added_by == p.added_by) {
    return false;
  }
  ObjId entry;
  if (was) {
    entry = it->second.entry;
  } else {
    TAVRY_ASSIGN_OR_RETURN(entry, WriteTarget(doc, "roster", p.id));
  }
  doc.Put(entry, "name", crdt::NewStr(p.name));
  doc.Put(entry, "role", crdt::NewStr(p.role));
  doc.Put(entry, "addedAt", crdt::NewInt(p.added_at));
  doc.Put(entry, "addedBy", crdt::NewStr(p.added_by));
  if (!p.sig.empty()) doc.Put(entry, "sig", crdt::NewBytes(p.sig));
  // leftBy and leftSig may remain from the old departure; with leftAt at 0 LeftSigned does not
  // look at them.
  if (was && !was->Live()) doc.Put(entry, "leftAt", crdt::NewInt(0));
  CommitMembership(doc);
  return true;
}

base::Result<bool> RetirePerson(Doc& doc, const std::string& id, int64_t at, const std::string& by,
                                const ByteString& sig) {
  std::map<std::string, Found> all = ReadRoster(doc);
  auto it = all.find(id);
  if (at <= 0 || it == all.end()) return false;
  // A signed departure stands over one nobody signed, which counts for nothing.
  const Person& p = it->second.person;
  // An unsigned departure at 6000 yields to one that names a signer, but a second unsigned one is
  // refused and 6000 stays.
  if (!p.Live() && (p.left_signed || by.empty())) return false;
  doc.Put(it->second.entry, "leftAt", crdt::NewInt(at));
  if (!by.empty()) doc.Put(it->second.entry, "leftBy", crdt::NewStr(by));
  if (!sig.empty()) doc.Put(it->second.entry, "leftSig", crdt::NewBytes(sig));
  CommitMembership(doc);
  return true;
}

}  // namespace tavry::notedoc
