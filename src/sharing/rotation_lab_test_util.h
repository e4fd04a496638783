// A device whose scopes a test rotates and whose rotations it reads back: the held keys, the
// documents, their rotation records, and members and devices set around this person.
//
//   RotationLab lab;
//   vsync::ScopeID s = lab.d.HoldScopeFoundedBy(std::nullopt);
//   ASSERT_TRUE(RotateScopeKey(*lab.d.vault, s).ok());
//   EXPECT_EQ(lab.Held(s).gen, 1);
#ifndef TAVRY_SHARING_ROTATION_LAB_TEST_UTIL_H_
#define TAVRY_SHARING_ROTATION_LAB_TEST_UTIL_H_

#include <functional>
#include <string>

#include "crdt/doc.h"
#include "notedoc/manifest/note_keys.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {

struct RotationLab {
  // The scope's entry in "scopes.json"; an empty one when not held.
  vsync::ScopeKeys Held(const vsync::ScopeID& scope) const;
  crdt::Doc Doc(const vsync::ScopeID& scope) const;
  // The document's heads, to tell that nothing was written.
  std::vector<crdt::ChangeHash> Heads(const vsync::ScopeID& scope) const;
  // The one rotation record of `gen`; an empty one when there is none.
  notedoc::ScopeKeyWrap Wrap(const vsync::ScopeID& scope, int64_t gen) const;
  void Edit(const vsync::ScopeID& scope, const std::function<base::Result<bool>(crdt::Doc&)>& edit);
  // A device of `member` in `scope` under `id` (32 hex digits), active; when `box` is not null,
  // with that box key signed and a certificate, both by its member.
  void AddDevice(const vsync::ScopeID& scope, const HomeMember& member, const std::string& id,
                 const base::X25519Pair* box);
  // The device revoked by `by`, signed.
  void Revoke(const vsync::ScopeID& scope, const std::string& id, const HomeMember& by);

  SharingDevice d;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_ROTATION_LAB_TEST_UTIL_H_
