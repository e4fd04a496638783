// Groups of a scope's people, so that a folder rule can name a group instead of each person.
// Each group and each person's membership in it is a statement an owner, maintainer or admin
// signs; the writers record it unchecked and the rights reader keeps only statements whose signer
// could make them (statement_signers.h) and that verify under that signer's key.
//
//   PutGroup(doc, id, "Editors", my_id, now, Sign(GroupBinding(scope, id, "Editors", my_id, now)),
//            0).value();
//   for (const GroupMember& gm : GroupMembers(doc)[id]) if (gm.Live()) ...
//
// Stored under `groups` / <group id> as `name`, `by`, `at`, `sig`, `seen` (equal to `at`) and
// `removed` once retired, and `groupMembers` / <group id> / <person id> as `by`, `at`, `sig`,
// `seen` and `removed`. Retirement times are not signed.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_GROUPS_H_
#define TAVRY_NOTEDOC_MANIFEST_GROUPS_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct Group {
  std::string id{};
  std::string name{};
  std::string by{};  // the signer's user id
  int64_t at = 0;
  ByteString sig{};
  int64_t removed_at = 0;  // 0: never retired
  bool Live() const { return removed_at < at; }
  friend bool operator==(const Group&, const Group&) = default;
};

struct GroupMember {
  std::string group{};
  std::string person{};
  std::string by{};
  int64_t at = 0;
  ByteString sig{};
  int64_t removed_at = 0;
  bool Live() const { return removed_at < at; }
  friend bool operator==(const GroupMember&, const GroupMember&) = default;
};

// "tavry/group/v1", scope id, group id, name, signer and time.
ByteString GroupBinding(const std::string& scope_id, const std::string& group,
                        const std::string& name, const std::string& by, int64_t at);
// "tavry/group-member/v1", scope id, group id, person id, signer and time.
ByteString GroupMemberBinding(const std::string& scope_id, const std::string& group,
                              const std::string& person, const std::string& by, int64_t at);

// False unless `pub` is 32 bytes, `sig` is not empty and it verifies over the binding.
bool VerifyGroup(const std::string& scope_id, std::span<const uint8_t> pub, const Group& g);
bool VerifyGroupMember(const std::string& scope_id, std::span<const uint8_t> pub,
                       const GroupMember& m);

// Group id to its record; of the copies with a time, the one read last.
std::map<std::string, Group> Groups(const Reader& r);
// Group id to every copy of every membership with a time: concurrent writes of one person give
// several entries.
std::map<std::string, std::vector<GroupMember>> GroupMembers(const Reader& r);

// False for an empty id or name, a time of 0, or when the recorded group has the same time, name
// and signer. A later statement makes a retired group live again.
base::Result<bool> PutGroup(Doc& doc, const std::string& id, const std::string& name,
                            const std::string& by, int64_t at, const ByteString& sig,
                            int64_t removed_at);
// False when the group is absent or retired already. Every live copy of the group's map is
// retired, a concurrent writer's too.
base::Result<bool> RetireGroup(Doc& doc, const std::string& id, int64_t at);
// False for an empty group or person, a time of 0, or when an entry of the group has the same
// person, time and signer.
base::Result<bool> PutGroupMember(Doc& doc, const std::string& group, const std::string& person,
                                  const std::string& by, int64_t at, const ByteString& sig);
// Retires every live copy of the person's map, so that a membership two devices recorded at
// once ends; false when no entry of the person is live.
base::Result<bool> RetireGroupMember(Doc& doc, const std::string& group, const std::string& person,
                                     int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_GROUPS_H_
