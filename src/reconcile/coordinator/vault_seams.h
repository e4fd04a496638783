// What reconcile needs from the subsystems built over it, as one struct of interfaces that
// OpenOptions::attach fills. Each has a stand-in, in place when attach is called, that answers
// as a vault with no such subsystem must: the device's own key is the person's (it owns the vault
// unless it cannot sign, and may not rotate keys before membership arrives), nobody has a display
// name, no scope but the home scope carries a note, the recognised text of a picture is what this
// device's own derived documents hold, the purge authority alone judges changes, the device file's
// key signs them as a user of the device's id, and arrivals are checked against the keys the
// vault itself was told of.
//
//   options.attach = [sets](Coordinator&, VaultSeams& seams) {
//     seams.persons = sets;                                   // the identity code's person set
//     seams.carriage = std::make_shared<SharedScopes>(...);   // sharing
//   };
//
// The seams are set once, before any task of the vault runs, and never change while it is open.
//
// Thread safety: implementations are called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_VAULT_SEAMS_H_
#define TAVRY_RECONCILE_COORDINATOR_VAULT_SEAMS_H_

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/note_people.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "reconcile/coordinator/scope_carriage.h"
#include "vsync/changes/change_authority.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

inline const base::Error ErrNoMembershipYet = base::Error::New(
    "this device has not received this vault's membership yet; let it sync, then try again");

// What the membership code knows of this person's rights and of people's names.
class RightsSource {
 public:
  virtual ~RightsSource() = default;
  // This person's role at a vault path ("owner", "writer", "commenter", "reader"...); "" for none.
  virtual std::string RoleAt(std::string_view path) = 0;
  // Whether this person may rotate the vault's key, with the refusal's text.
  virtual base::Result<void> MayRotateKey() = 0;
  // The display names known for a person id in the scopes that carry the note, best first.
  virtual std::vector<std::string> NamesFor(const std::string& person,
                                            const vsync::NoteID& note) = 0;
  // Whether `member`, signing with `sign_pub`, is an owner of the scope whom the membership
  // certifies from the founder this device trusts; records that decide who administers the
  // scope's bucket count only then.
  virtual bool OwnerStands(const vsync::ScopeID& scope, const std::string& member,
                           std::span<const uint8_t> sign_pub) = 0;
  // Whether this person's role at the path lets them write ("reader", "commenter" and no role
  // do not).
  bool MayWrite(std::string_view path) {
    const std::string role = RoleAt(path);
    return !role.empty() && role != "reader" && role != "commenter";
  }
};

// The stand-in until membership arrives: "owner" everywhere, or "reader" on a device that cannot
// sign; ErrNoMembershipYet for a key rotation; no names; every owner the manifest lists stands.
class DeviceOwnRights : public RightsSource {
 public:
  explicit DeviceOwnRights(bool read_only) : read_only_(read_only) {}
  std::string RoleAt(std::string_view) override { return read_only_ ? "reader" : "owner"; }
  base::Result<void> MayRotateKey() override { return ErrNoMembershipYet; }
  std::vector<std::string> NamesFor(const std::string&, const vsync::NoteID&) override {
    return {};
  }
  // Without membership the manifest's own owner checks stand alone.
  bool OwnerStands(const vsync::ScopeID&, const std::string&, std::span<const uint8_t>) override {
    return true;
  }

 private:
  const bool read_only_;
};

// The reference text of the recognised text of a picture ("src" of an image element) of the
// note; "" when none is recorded.
using PictureTextSource =
    std::function<std::string(const vsync::NoteID& note, const std::string& src)>;

struct VaultSeams {
  std::shared_ptr<RightsSource> rights;  // never null once attach is called
  // This person's person set, from the identity code; null: none.
  std::shared_ptr<PersonSets> persons;
  // The person this vault is opened for (OpenOptions::person); null: none given.
  std::shared_ptr<PersonContext> person;
  // The sharing scopes as attachment work sees them.
  std::shared_ptr<ScopeCarriage> carriage = std::make_shared<HomeOnlyCarriage>();
  PictureTextSource picture_text;  // never empty once attach is called
  // Judges the changes arriving from other devices; null: the vault's purge authority alone.
  std::shared_ptr<vsync::Authorizer> authorizer;
  // Signs this device's changes (the vault adds their provenance): the device file's own key as
  // a user of the device's id until an identity replaces it; null on a device that cannot sign,
  // which a seam never makes one that can.
  std::shared_ptr<const vsync::Signer> signer;
  // The keys arriving changes are checked against first; a device it names no key for is checked
  // against the vault's own device keys, which the stand-in is. Never null once attach is
  // called.
  std::shared_ptr<const vsync::Verifier> verifier;
  // Told after changes from other devices landed in a membership document: the home one or a
  // scope's. May be empty.
  std::function<void()> membership_arrived;
  // Records in the home membership document, signed by this person, that every device is to
  // refuse the records, `why` being the reason the record gives, and takes that up here. May be
  // empty: the records are then refused on this device only.
  std::function<base::Result<void>(const std::vector<vsync::ChunkKey>& keys,
                                   const std::string& why)>
      reject_records;
  // Told when a note's path changed, with the index's lock held: it may only mark work for
  // later. May be empty.
  std::function<void()> paths_moved;
  // Told at each checkpoint and after changes from other devices were taken in: work marked
  // since the last time may start. May be empty.
  std::function<void()> settle_point;
  // Told as the settle's walk takes in the folder's note files: how many of how many, now and
  // then, and once at the end with the two equal. On the settling thread. May be empty.
  std::function<void(int64_t read, int64_t total)> reading;
  // Told before a new note's document is made, with the engine's lock held: the note's id and
  // the id of the folder it is made in ("" at the root). An error ends the creation. It may
  // commit documents, never wait for work that takes the engine's lock. May be empty.
  std::function<base::Result<void>(const vsync::NoteID& note, const std::string& folder)> creating;
  // The people a note is offered to, by which two ids in its threads are told to be one person.
  // Null: nobody, and only equal ids are one person.
  std::shared_ptr<NotePeopleSource> people;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VAULT_SEAMS_H_
