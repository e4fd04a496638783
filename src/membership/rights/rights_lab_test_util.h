// The rights lab: one home membership of four people, written and forged in memory, with a
// folder registry, for the tables and adversary rows that judge rights.
//
//   RightsLab lab;                                 // owner founds; admin, reader, forger join
//   lab.Folder("Projects/Secret");
//   lab.Rule(lab.owner, "Projects", lab.reader.id, false, "");
//   lab.RoleAt(lab.reader, "Projects/Secret");     // ""
//
// owner is the founder (owner), admin an admin, reader a reader, forger a writer; outsider is an
// identity no member certified. Honest writers sign as the Part says; the Forge* methods write
// what a hostile member can put into a replicated document: any record, any key, any time.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_RIGHTS_LAB_TEST_UTIL_H_
#define TAVRY_MEMBERSHIP_RIGHTS_RIGHTS_LAB_TEST_UTIL_H_

#include <memory>
#include <string>

#include "base/crypto.h"
#include "membership/rights/chain.h"
#include "membership/rights/folder_role.h"
#include "membership/rights/records.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

struct LabPerson {
  std::string id;  // member id, 32 hex digits
  base::Ed25519Pair keys;
};

class RightsLab {
 public:
  // The document's scope is `scope_hex`, or a fresh random one when empty.
  explicit RightsLab(std::string scope_hex = "");

  LabPerson owner, admin, reader, forger, outsider;
  Membership doc;
  FolderMap registry, grafted;

  // A person certified by `by` with `role` (and `person` as their person key when given).
  LabPerson Join(const LabPerson& by, const std::string& role, const std::string& person = "");
  // Registers a live folder at `path` (and no folder above it); its id.
  std::string Folder(const std::string& path);
  std::string FolderID(const std::string& path) const;

  // Signed records; each returns the record it appended. `at` 0 takes the next tick.
  FolderRule Rule(const LabPerson& by, const std::string& path, const std::string& subject,
                  bool allow, const std::string& role, int64_t at = 0);
  FolderRule GroupRule(const LabPerson& by, const std::string& path, const std::string& group,
                       bool allow, const std::string& role, int64_t at = 0);
  void Group(const LabPerson& by, const std::string& id, const std::string& name);
  void GroupMember(const LabPerson& by, const std::string& group, const std::string& person);
  // Retires the last person rule about `subject` at `path`, signed by `by`; unsigned when
  // `signed_by` is false (a bare removal time, as any member can write one).
  void RetireRule(const LabPerson& by, const std::string& path, const std::string& subject,
                  bool signed_by = true);

  // An agent ceiling at `path` signed by `by`: "none" keeps agents out, any other text is the
  // allowed role.
  FolderRule Ceiling(const LabPerson& by, const std::string& path, const std::string& ceiling,
                     int64_t at = 0);
  // Retires the last agent ceiling at `path`, signed by `by` unless `signed_by` is false.
  void RetireCeiling(const LabPerson& by, const std::string& path, bool signed_by = true);
  // The ceiling along the chain of the folder at `path`.
  std::string CeilingAt(const std::string& path) const;

  // Writes a member record straight in, as a hostile device can.
  void ForceMember(const Member& m) { doc.members[m.id] = m; }

  std::shared_ptr<const RuleTable> Table() const;
  // This person's role at a folder path, as their own device's role queries answer it.
  std::string RoleAt(const LabPerson& who, const std::string& path) const;
  WriteAnswer AllowsWrite(const LabPerson& who, const std::string& folder_path) const;

 private:
  int64_t Tick() { return ++clock_; }
  int64_t clock_ = 1000;
};

// A fresh identity; its id is its signing key's user id, as a founder's must be.
LabPerson NewLabPerson();
// Signs a member record under `by` with MemberBinding (member_chain.h).
void CertifyMember(Member& m, const std::string& scope_hex, const LabPerson& by);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_RIGHTS_LAB_TEST_UTIL_H_
