// A vault's rights seam served from its real home membership document: the rights lab's four
// people recorded through the vault's own edit, folders from its own registry.
#include "membership/vault/home_rights.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/rights.h"
#include "base/fs.h"
#include "membership/confirm_member.h"
#include "membership/device_keys.h"
#include "membership/edit_manifest.h"
#include "membership/manifest_read.h"
#include "membership/membership_lab_test_util.h"
#include "membership/rights/bindings.h"
#include "membership/rights/rights_lab_test_util.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::membership {
namespace {

using rights::Membership;
using rights::RightsLab;

// This person as a device that holds no identity of its own knows them.
HomeSelf Self(const std::string& id) {
  return HomeSelf{.id = id, .pinned_founder = {}, .identity = nullptr};
}

struct OpenVault {
  explicit OpenVault(HomeSelf self) {
    reconcile::OpenOptions o = reconcile::Fast();
    o.attach = [self](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
      HomeRights::AttachTo(vault, seams, self);
    };
    vault = reconcile::OpenSettled(dir, std::move(o));
    rights = HomeRights::Of(*vault);
  }
  ~OpenVault() { EXPECT_TRUE(vault->Close().ok()); }
  void Folder(const std::string& path) {
    ASSERT_TRUE(base::MakeDirs(dir.root() + "/" + path, 0755).ok());
    ASSERT_TRUE(vault->folders().FolderCreated(path).ok());
  }
  // The id of the note at `rel`, created when there is none.
  vsync::NoteID Note(const std::string& rel) {
    if (auto id = vault->notes().NoteIDForPath(rel)) return *id;
    EXPECT_TRUE(vault->edits().CreateNote(rel, "# Note\n").ok()) << rel;
    return vault->notes().NoteIDForPath(rel).value_or(vsync::NoteID{});
  }
  // Records everything the lab holds in the vault's home document.
  void Record(const RightsLab& lab) {
    ASSERT_TRUE(rights
                    ->EditManifest([&](Membership& m) -> base::Result<bool> {
                      m = lab.doc;
                      return true;
                    })
                    .value());
  }

  reconcile::TestDir dir;
  std::unique_ptr<reconcile::Coordinator> vault;
  HomeRights* rights = nullptr;
};

vsync::KeyringFile KeyringOnDisk(const reconcile::TestDir& dir) {
  return vsync::ParseKeyring(base::ReadFile(dir.hidden() + "/keyring.json").value()).value();
}

TEST(HomeRights, RolesFromTheVaultsOwnDocument) {
  RightsLab lab;
  OpenVault v(Self(lab.reader.id));
  ASSERT_NE(v.rights, nullptr);
  v.Folder("A");
  v.Folder("A/B");
  v.Folder("C");
  // Nobody recorded yet: this device acts as the vault's owner.
  EXPECT_EQ(v.rights->HomeRules(), nullptr);
  EXPECT_EQ(v.rights->RoleAt("A"), "owner");

  lab.registry = v.vault->folders().FolderSnapshot();
  lab.Rule(lab.owner, "A", lab.reader.id, true, "writer");
  lab.Rule(lab.owner, "A/B", lab.reader.id, false, "");
  lab.Rule(lab.reader, "C", lab.reader.id, true, "owner");  // her own rule counts for nothing
  v.Record(lab);

  struct Row {
    const char* path;
    const char* role;
  };
  for (const Row& r : std::initializer_list<Row>{{"", "reader"},
                                                 {"C", "reader"},
                                                 {"A", "writer"},
                                                 {"A/new", "writer"},
                                                 {"A/B", ""},
                                                 {"A/B/new/deeper", ""}}) {
    EXPECT_EQ(v.rights->RoleAt(r.path), r.role) << r.path;
    EXPECT_EQ(v.vault->MayWriteFolder(r.path), std::string(r.role) == "writer") << r.path;
  }
  // The change authority's question, by note.
  using rights::WriteAnswer;
  struct Write {
    const rights::LabPerson* who;
    const char* note;
    WriteAnswer answer;
  };
  for (const Write& w : std::initializer_list<Write>{{&lab.reader, "A/n.md", WriteAnswer::kYes},
                                                     {&lab.reader, "A/B/m.md", WriteAnswer::kNo},
                                                     {&lab.reader, "top.md", WriteAnswer::kYes},
                                                     {&lab.forger, "A/B/m.md", WriteAnswer::kYes},
                                                     {&lab.outsider, "A/n.md", WriteAnswer::kNo}}) {
    const vsync::NoteID note = v.Note(w.note);
    EXPECT_EQ(v.rights->FolderAllowsWrite(w.who->id, note), w.answer) << w.note;
  }
  EXPECT_EQ(v.rights->FolderRoleOf(lab.reader.id, v.Note("A/B/m.md")).answer,
            rights::FolderAnswer::kNoRole);
  EXPECT_EQ(v.rights->FolderRoleOf(lab.reader.id, v.Note("top.md")).answer,
            rights::FolderAnswer::kNoRulesApply);

  // The operations layer asks through the coordinator's rights, by folder and by note path.
  const app::CoordinatorRights ops(*v.vault);
  EXPECT_EQ(ops.RoleAt("A/B"), "");
  EXPECT_EQ(ops.RoleOfPath("A/n.md"), "writer");
  EXPECT_EQ(ops.RoleOfPath("A/B/m.md"), "");
  EXPECT_EQ(ops.RoleOfPath("A/B/not-yet.md"), "");
  EXPECT_EQ(ops.RoleOfPath("top.md"), "reader");

  const auto at_b = v.rights->FolderRightsAt("A/B");
  ASSERT_TRUE(at_b.has_value());
  EXPECT_FALSE(at_b->second);
  EXPECT_FALSE(at_b->first.readers.count(lab.reader.id));
  EXPECT_TRUE(at_b->first.readers.count(lab.owner.id));
}

TEST(HomeRights, TableFollowsTheDocument) {
  RightsLab lab;
  OpenVault v(Self(lab.owner.id));
  v.Record(lab);
  const auto first = v.rights->HomeRules();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(v.rights->HomeRules(), first);
  EXPECT_EQ(v.rights->RoleAt(""), "owner");
  // An edit that changes nothing commits nothing and keeps the table.
  EXPECT_FALSE(
      v.rights->EditManifest([](Membership&) -> base::Result<bool> { return false; }).value());
  EXPECT_EQ(v.rights->HomeRules(), first);
  // A new member is a new state of the document, and a new table.
  lab.Join(lab.owner, "writer");
  v.Record(lab);
  EXPECT_NE(v.rights->HomeRules(), first);
  EXPECT_EQ(v.rights->HomeRules()->members.size(), lab.doc.members.size());
}

TEST(HomeRights, DeviceWithoutIdentityKeepsTheStandInsAnswer) {
  RightsLab lab;
  lab.Rule(lab.owner, "A", lab.reader.id, false, "");
  OpenVault v(Self(""));
  v.Record(lab);
  // This vault's device can sign, so the stand-in lets it act as the owner.
  EXPECT_EQ(v.rights->RoleAt("A"), "owner");
  EXPECT_TRUE(v.vault->MayWriteFolder("A"));
}

TEST(HomeRights, RecordedButUncertifiedSelfHasNoRole) {
  RightsLab lab;
  rights::LabPerson stranger = rights::NewLabPerson();
  rights::Member forged;
  forged.id = stranger.id;
  forged.sign_pub.assign(stranger.keys.pub.begin(), stranger.keys.pub.end());
  forged.role = "owner";
  forged.added_at = 5;
  lab.ForceMember(forged);  // written in, certified by nobody
  OpenVault v(Self(stranger.id));
  v.Record(lab);
  EXPECT_EQ(v.rights->RoleAt(""), "");
  EXPECT_FALSE(v.vault->MayWriteFolder(""));
}

TEST(HomeRights, ConfirmationNeedsAnAdmitterOfThatRank) {
  RightsLab lab;
  rights::LabPerson newcomer = rights::NewLabPerson();
  rights::Member m;
  m.id = newcomer.id;
  m.sign_pub.assign(newcomer.keys.pub.begin(), newcomer.keys.pub.end());
  m.role = "writer";
  m.added_at = 7;
  m.provisional = true;
  lab.ForceMember(m);
  OpenVault v(Self(newcomer.id));
  v.Record(lab);
  EXPECT_EQ(v.rights->RoleAt(""), "");  // provisional: no rights yet

  const std::string heads = HeadsKey(**v.vault->records().PeekManifest());
  auto refused = v.rights->ConfirmMember(newcomer.id, AdmitterOf(lab.reader));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), kAdmitRefused);
  EXPECT_EQ(HeadsKey(**v.vault->records().PeekManifest()), heads);  // nothing committed
  EXPECT_FALSE(v.rights->ConfirmMember(newcomer.id, std::nullopt).ok());

  ASSERT_TRUE(v.rights->ConfirmMember(newcomer.id, AdmitterOf(lab.admin)).value());
  EXPECT_EQ(v.rights->RoleAt(""), "writer");
  EXPECT_FALSE(v.rights->ConfirmMember(newcomer.id, AdmitterOf(lab.admin)).value());  // done
}

TEST(HomeRights, AdoptionMakesTheFounderAndHoldsBackAStranger) {
  const rights::LabPerson founder = rights::NewLabPerson();
  const vident::User user = UserOf(founder);
  const LabDevice device = NewLabDevice();
  OpenVault v(Self(founder.id));
  const std::string vault = base::Hex(v.vault->VaultId());
  const AdoptInputs in{&user, device.id, device.keys.pub, device.box, vault, true, false, 0, 500};
  ASSERT_TRUE(v.rights->Adopt(in).value());
  EXPECT_FALSE(v.rights->Adopt(in).value());  // the document says all of it now
  EXPECT_EQ(v.rights->RoleAt(""), "owner");
  const auto table = v.rights->HomeRules();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->certified.count(founder.id));
  // The membership cache believes the founder's certified device, as its own user.
  const auto key = v.rights->Verifier().Lookup(device.id);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->key, device.keys.pub);
  EXPECT_EQ(key->user, user.id.bytes);
  EXPECT_FALSE(key->revoked);

  // Another person's first device holding the vault key: recorded, provisional, no rights.
  const rights::LabPerson other = rights::NewLabPerson();
  const vident::User other_user = UserOf(other);
  const LabDevice other_device = NewLabDevice();
  ASSERT_TRUE(v.rights
                  ->Adopt({&other_user, other_device.id, other_device.keys.pub, other_device.box,
                           vault, false, true, 0, 600})
                  .value());
  const auto after = v.rights->HomeRules();
  EXPECT_TRUE(after->members.at(other.id).provisional);
  EXPECT_FALSE(after->certified.count(other.id));
  EXPECT_FALSE(v.rights->Verifier().SigningKey(other_device.id).has_value());
}

// With an identity, the vault signs every change as this person's user in it, from the device the
// identity's adoption certified, at the home document's heads; the membership cache vouches for
// that device, and nothing else.
TEST(HomeRights, ChangesAreSignedAsTheAdoptedIdentity) {
  const rights::LabPerson person = rights::NewLabPerson();
  const LabDevice device = NewLabDevice();
  auto identity = std::make_shared<VaultIdentity>();
  identity->user = UserOf(person);
  identity->device = vident::DeviceKey{device.keys.pub, device.keys.priv};
  identity->device_id = device.id;
  identity->box_pub = device.box;
  OpenVault v(HomeSelf{.id = person.id, .pinned_founder = {}, .identity = identity});
  v.rights->AdoptMembershipNow();
  ASSERT_NE(v.rights->HomeRules(), nullptr);
  EXPECT_TRUE(v.rights->HomeRules()->certified.count(person.id));  // founded at this open
  EXPECT_EQ(v.rights->Pins().Pinned(v.vault->VaultId()),
            rights::Bytes(identity->user.sign_pub.begin(), identity->user.sign_pub.end()));
  EXPECT_EQ(v.rights->RoleAt(""), "owner");
  const auto key = v.rights->Verifier().Lookup(device.id);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->key, device.keys.pub);
  const std::vector<MemberInfo> rows = v.rights->Members();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].is_self);
  EXPECT_EQ(rows[0].role, "owner");
  EXPECT_EQ(rows[0].devices, 1);
  EXPECT_FALSE(rows[0].provisional);
  // The founding device records the bucket-admin key from the current generation and binds its
  // keyring from there, rotating nothing.
  const Membership home = ReadMembership(**v.vault->records().PeekManifest());
  ASSERT_TRUE(home.bucket_admin.has_value());
  EXPECT_EQ(home.bucket_admin->from, 0);
  EXPECT_EQ(home.bucket_admin->by, person.id);
  const vsync::KeyringFile ring = KeyringOnDisk(v.dir);
  EXPECT_TRUE(ring.buckets_bound);
  EXPECT_EQ(ring.bucket_admin_from, 0);
  EXPECT_EQ(ring.key_gen, 0);

  v.Note("Signed.md");
  auto versions = v.vault->history().History("Signed.md");
  ASSERT_TRUE(versions.ok());
  ASSERT_FALSE(versions->empty());
  const vsync::Version& last = versions->back();
  EXPECT_TRUE(last.is_signed);
  EXPECT_EQ(last.user, identity->user.id.bytes);
  EXPECT_EQ(last.device, device.id);
  EXPECT_FALSE(v.rights->Verifier().ManifestHeads().empty());
  // Adoption a second time finds everything recorded.
  EXPECT_FALSE(v.rights
                   ->Adopt({&identity->user, device.id, device.keys.pub, device.box,
                            base::Hex(v.vault->VaultId()), false, true, 0, 900})
                   .value());

  // Another person's first device records itself provisional; this identity confirms it.
  const rights::LabPerson other = rights::NewLabPerson();
  const vident::User other_user = UserOf(other);
  const LabDevice other_device = NewLabDevice();
  ASSERT_TRUE(v.rights
                  ->Adopt({&other_user, other_device.id, other_device.keys.pub, other_device.box,
                           base::Hex(v.vault->VaultId()), false, true, 0, 950})
                  .value());
  EXPECT_FALSE(v.rights->HomeRules()->certified.count(other.id));
  ASSERT_TRUE(v.rights->ConfirmMember(other.id).value());
  EXPECT_TRUE(v.rights->HomeRules()->certified.count(other.id));
}

TEST(HomeRights, AMembershipChangeRunsTheHookOffTheCallersTask) {
  RightsLab lab;
  OpenVault v(Self(lab.owner.id));
  std::atomic<int> runs{0};
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{true};
  v.rights->SetMembershipHook([&] {
    elsewhere = elsewhere && std::this_thread::get_id() != caller;
    ++runs;
  });
  // No change: nothing committed, nothing signalled.
  EXPECT_FALSE(
      v.rights->EditManifest([](Membership&) -> base::Result<bool> { return false; }).value());
  EXPECT_FALSE(v.rights
                   ->EditManifest([](Membership& m) -> base::Result<bool> {
                     m.members.clear();
                     return base::Error::New("refused");
                   })
                   .ok());
  v.Record(lab);
  ASSERT_TRUE(reconcile::Eventually([&] { return runs.load() == 1; }));
  EXPECT_TRUE(elsewhere);
  // A removed hook runs no more.
  v.rights->SetMembershipHook({});
  v.rights->MembershipChanged();
  EXPECT_EQ(runs.load(), 1);
}

// Signs the box key of the device record, as its member does when the device adopts the vault.
void SignBox(Membership& doc, const vsync::DeviceID& device, const rights::LabPerson& member) {
  rights::Device& d = doc.devices.at(base::Hex(device));
  d.box_sig = rights::SignBinding(member.keys.priv.span(),
                                  notedoc::DeviceBoxBinding(doc.scope_hex, d.id, d.box_pub));
}

// A shared scope's membership document, written into the vault's store as its keys holder would.
void WriteScopeDoc(reconcile::Coordinator& vault, const vsync::ScopeID& scope,
                   const Membership& doc) {
  vsync::DocStore& docs = reconcile::Inside(vault).docs();
  crdt::Doc d = docs.Load(vsync::ManifestID(scope)).value();
  ASSERT_TRUE(EditMembership(d, [&](Membership& m) -> base::Result<bool> {
                m = doc;
                return true;
              }).value());
  ASSERT_TRUE(docs.Commit(d, vsync::ManifestID(scope)).ok());
}

TEST(HomeRights, HeldScopesAddTheirOwnMembersDevicesOnly) {
  RightsLab lab;
  const LabDevice o1 = AddDevice(lab.doc, lab.owner);
  SignBox(lab.doc, o1.id, lab.owner);
  OpenVault v(Self(lab.owner.id));
  v.Record(lab);

  // A scope founded by somebody who is no home member, with a device of her own, and a record
  // that claims the owner's device under her key.
  vsync::ScopeID scope{};
  scope.fill(0x5c);
  auto set = std::make_shared<vsync::ScopeSet>();
  set->scopes[scope].keys[0] = base::Key32{};
  reconcile::Inside(*v.vault).keyring().SetScopes(set);
  RightsLab guest;  // guest.owner founds the scope
  const LabDevice g1 = AddDevice(guest.doc, guest.owner);
  SignBox(guest.doc, g1.id, guest.owner);
  const LabDevice other = NewLabDevice();
  rights::Device substitute = guest.doc.devices.at(base::Hex(g1.id));
  substitute.id = base::Hex(o1.id);
  substitute.sign_pub.assign(other.keys.pub.begin(), other.keys.pub.end());
  const auto cert =
      UserOf(guest.owner).CertifyDevice(o1.id, other.keys.pub, g1.box, substitute.cert_at);
  substitute.cert.assign(cert.begin(), cert.end());
  substitute.box_sig = rights::SignBinding(
      guest.owner.keys.priv.span(),
      notedoc::DeviceBoxBinding(guest.doc.scope_hex, substitute.id, substitute.box_pub));
  guest.doc.devices[substitute.id] = substitute;
  WriteScopeDoc(*v.vault, scope, guest.doc);

  v.rights->RefreshManifestCache();
  const auto scoped = v.rights->Verifier().Lookup(g1.id);
  ASSERT_TRUE(scoped.has_value());
  EXPECT_EQ(scoped->key, g1.keys.pub);
  EXPECT_EQ(scoped->user, UserOf(guest.owner).id.bytes);
  const auto home = v.rights->Verifier().Lookup(o1.id);
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->key, o1.keys.pub) << "a scope never replaces a home device's key";
}

}  // namespace
}  // namespace tavry::membership
