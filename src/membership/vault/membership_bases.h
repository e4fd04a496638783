// Where a history cut or a repair records a note's new starting point once the vault has a
// membership: the home membership document, at the key generation it names, so that the other
// devices recognise the base as the note's beginning instead of judging it a stranger's.
//
//   vault.history().SetHomeBases(std::make_shared<MembershipBases>(rights));
//
// Thread safety: any thread; the edit goes through the rights' membership edit.
#ifndef TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_BASES_H_
#define TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_BASES_H_

#include <memory>

#include "reconcile/coordinator/home_bases.h"

namespace tavry::membership {

class HomeRights;

class MembershipBases final : public reconcile::HomeBases {
 public:
  explicit MembershipBases(std::weak_ptr<HomeRights> rights) : rights_(std::move(rights)) {}

  // Nothing to record, and no error, while the home document names no founder (the vault has
  // no membership yet) or once the rights are gone with the vault; a generation outside
  // 0..65,535 names no key and records nothing either. The edit's error otherwise.
  base::Result<void> ResetHomeBase(const vsync::NoteID& note, const vsync::Hash32& base,
                                   const vsync::Heads& heads) override;

 private:
  const std::weak_ptr<HomeRights> rights_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_BASES_H_
