/*
 * Drives sealing and opening of hello frames against one real vault and a person set on disk, then
 * checks the declarations that tie several identities of one person together. The fixture opens
 * the vault with the person attached and lists a second device in the set. Incoming frames are
 * built by hand as if from that device and go to OpenPerson, while frames from SealPerson are
 * taken apart entry by entry. Edits go to the stored set, so the next hello is judged by them
 * without a reload. In the identity tests the order counts: roots are added first, then members
 * admitted, then merges published.
 */
#include "identity/person_hello.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fs.h"
#include "identity/identity.h"
#include "identity/one_person.h"
#include "identity/person_file.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/merged_people.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/ids/note_ids.h"
#include "vsync/person/person_seal.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::identity {
namespace {

using reconcile::TestDir;

using vsync::testing::RecordOf;

// The recipients of a frame's entries, in order.
std::vector<vsync::DeviceID> Recipients(const std::vector<uint8_t>& frame) {
  std::vector<vsync::DeviceID> out;
  // Each entry starts with the 16-byte recipient id and carries its sealed length at offsets 40 to
  // 43, high byte first: 0, 0, 1, 44 reads as 300. The next entry starts that many bytes after the
  // entry head.
  size_t at = vsync::kHelloHeadSize;
  for (size_t i = 0; i < frame[17]; ++i) {
    vsync::DeviceID id;
    std::copy_n(frame.begin() + static_cast<ptrdiff_t>(at), 16, id.begin());
    out.push_back(id);
    const size_t length = (size_t{frame[at + 40]} << 24) | (size_t{frame[at + 41]} << 16) |
                          (size_t{frame[at + 42]} << 8) | frame[at + 43];
    at += vsync::kHelloEntryHeadSize + length;
  }
  // Ending exactly at the frame's size shows that the count byte at 17 and the lengths agree with
  // the bytes present. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  EXPECT_EQ(at, frame.size());
  return out;
}

// One device of the person with one open vault, and another device of the person that the set
// lists, whose hellos it receives.
class PersonHello : public ::testing::Test {
 protected:
  void SetUp() override {
    reconcile::OpenOptions o = reconcile::Fast();
    o.person = person_;
    // The hook holds its own share of the person context, so it does not reach back into the
    // fixture.
    o.attach = [p = person_](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      PersonInVault::AttachTo(v, seams);
      PersonVault::AttachTo(v, p);
    };
    vault_ = reconcile::OpenSettled(vault_dir_, std::move(o));
    pv_ = PersonVault::Of(*vault_);
    ASSERT_TRUE(pv_ && pv_->device());
    sender_ = *vsync::NewDeviceFile();
    // The set lists no device before this, not even this one, whose record travels apart in the
    // hello. The sender therefore sits at index 0, which the size-cap test relies on.
    Edit([&](vsync::PersonSet& set) { set.devices.push_back(RecordOf(sender_)); });
  }
  void TearDown() override { EXPECT_TRUE(vault_->Close().ok()); }

  void Edit(const std::function<void(vsync::PersonSet&)>& edit) {
    // A failed ASSERT in here returns from Edit alone; the calling test carries on.
    ASSERT_TRUE(UpdatePersonSet(*person_, identity_dir_.root(), [&](vsync::PersonSet& set) {
                  edit(set);
                  return true;
                }).ok());
  }
  // The id of the person device, which entries are addressed to. The vault's own device id is a
  // different one and comes from the keyring.
  vsync::DeviceID Self() const { return pv_->device()->device_id; }

  // A frame from `from` naming `named` as its sender, with one entry for each of `to`.
  std::vector<uint8_t> FrameFrom(const vsync::DeviceFile& from, const vsync::DeviceID& named,
                                 const vsync::PersonHello& hello,
                                 const std::vector<std::pair<vsync::DeviceID, vsync::PubKey>>& to) {
    // The hello is encoded once and sealed again for each recipient. `from` lends only its private
    // key and `named` only the sender id, so a test can make the two disagree.
    const std::string plain = *gob::EncodeRecord(hello);
    vsync::HelloFrameWriter out(named, kMaxHelloFrame);
    for (const auto& [id, box] : to) EXPECT_TRUE(out.Add(id, box, base::Bytes(plain), from.priv));
    return out.Take();
  }
  // The set part is left empty: opening a frame hands those bytes on without reading them, so a
  // hello without a set still opens.
  std::vector<uint8_t> GoodFrame() {
    return FrameFrom(sender_, sender_.device_id, {RecordOf(sender_), {}},
                     {{Self(), pv_->device()->pub}});
  }

  // Two more roots for this person, then the identity reloaded with them.
  void TwoMoreRoots() {
    std::vector<vident::RootEntry> more;
    // The offsets keep the two entries' times apart even when both clock reads fall in the same
    // millisecond: at 1000 they carry 1002 and 1003.
    for (int64_t at : {2, 3}) {
      base::SecretBytes root(32);
      base::RandomBytes(root);
      more.push_back({std::move(root), base::NowUnixMillis() + at});
    }
    ASSERT_TRUE(*AdoptRootsAt(identity_dir_ / "user.json", more));
    // Writing the file does not touch the identity held in memory, so the reload has to come
    // before Current() is read. `id_` is then a snapshot that a later replacement leaves as it is.
    pv_->ReloadIdentity();
    id_ = PersonInVault::Of(*vault_)->Current();
    ASSERT_EQ(id_->others.size(), 2u);
  }
  // Members of the home scope for the users given.
  void Admit(const std::vector<vident::User>& users) {
    ASSERT_TRUE(vault_->records()
                    .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                      bool any = false;
                      for (const vident::User& u : users) {
                        const auto pub = u.PublicPart().sign_pub;
                        TAVRY_ASSIGN_OR_RETURN(
                            bool put, notedoc::PutMember(doc, {.id = u.id.Hex(),
                                                               .sign_pub = {pub.begin(), pub.end()},
                                                               .role = "writer",
                                                               .added_at = 5}));
                        // The put has already run when its result is folded in, so the short
                        // circuit skips no user. The edit reports true when at least one put did.
                        any = any || put;
                      }
                      return any;
                    })
                    .ok());
  }
  crdt::Doc Profiles() {
    // Loaded afresh on every call, so a copy taken after a publish shows its commits while an
    // earlier copy keeps its old heads.
    return *reconcile::ScopeStore::Of(*vault_).Load(vsync::ProfilesID(vault_->VaultId()));
  }
  std::vector<std::string> Declared(crdt::Doc& profiles, const vident::User& u) {
    // Each key is kSameAsPrefix followed by the hex id of another user, as the last test spells
    // out.
    return notedoc::SelfKeys(profiles, u.id.Hex());
  }

  // Declared first and so destroyed last: the vault and the person context are gone before their
  // folders are.
  TestDir identity_dir_, vault_dir_;
  std::shared_ptr<reconcile::PersonContext> person_ =
      std::make_shared<reconcile::PersonContext>(identity_dir_.root());
  std::unique_ptr<reconcile::Coordinator> vault_;
  // Borrowed from the vault, so it is valid only as long as `vault_` exists.
  PersonVault* pv_ = nullptr;
  vsync::DeviceFile sender_;
  // No record in the set names this id until the known-peer test adds one, so it stands for a peer
  // whose person device is not yet known.
  const vsync::DeviceID peer_{7};  // the sender's vault device
  std::shared_ptr<const Identity> id_;
};

// This device's entry comes second, so finding it means stepping over the first by its length. The
// bytes 1, 2, 3 are no sealed set and still come back unchanged, since opening the frame does not
// open the set.
TEST_F(PersonHello, OpensTheEntryForThisDevicePastOthers) {
  const vsync::DeviceFile other = *vsync::NewDeviceFile();
  const std::vector<uint8_t> frame =
      FrameFrom(sender_, sender_.device_id, {RecordOf(sender_), {1, 2, 3}},
                {{other.device_id, other.pub}, {Self(), pv_->device()->pub}});
  std::optional<vsync::PersonHello> hello = OpenPerson(*pv_, frame, peer_);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->device.id, RecordOf(sender_).id);
  EXPECT_EQ(hello->set, (gob::Bytes{1, 2, 3}));
}

TEST_F(PersonHello, RefusesSilentlyAndWritesNothing) {
  const vsync::DeviceFile stranger = *vsync::NewDeviceFile();
  const vsync::DeviceFile revoked = *vsync::NewDeviceFile();
  Edit([&](vsync::PersonSet& set) {
    set.devices.push_back(RecordOf(revoked));
    set.devices.back().revoked_at = 5;
  });
  const std::string file = identity_dir_ / "person.json";
  // Read after the edit above, which rewrites the file itself.
  const std::string before = *base::ReadFile(file);
  const std::vector<uint8_t> good = GoodFrame();
  const vsync::PubKey own_box = pv_->device()->pub;
  // These frames are well formed and sealed with the device's own key, so only the device's
  // standing in the set can get them refused.
  auto from_device = [&](const vsync::DeviceFile& d) {
    return FrameFrom(d, d.device_id, {RecordOf(d), {}}, {{Self(), own_box}});
  };
  struct Row {
    std::string name;
    std::vector<uint8_t> frame;
    vsync::DeviceID from;
  };
  // The first frame keeps bytes 0 to 16 and so stops just short of the count byte at index 17.
  std::vector<Row> rows = {
      {"under 18 bytes", {good.begin(), good.begin() + 17}, peer_},
      {"first byte not 0x50", good, peer_},
      {"own person id as sender",
       FrameFrom(sender_, Self(), {RecordOf(sender_), {}}, {{Self(), own_box}}), peer_},
      {"sender the set lacks", from_device(stranger), peer_},
      {"sender the set lists as revoked", from_device(revoked), peer_},
      {"L past the end", good, peer_},
      {"own entry with a byte flipped", good, peer_},
      {"device record not the sender",
       FrameFrom(sender_, sender_.device_id, {RecordOf(stranger), {}}, {{Self(), own_box}}), peer_},
      {"no entry for this device",
       FrameFrom(sender_, sender_.device_id, {RecordOf(sender_), {}},
                 {{stranger.device_id, stranger.pub}}),
       peer_},
      {"from this vault's own device", good, vault_->sync().CurrentKeyring()->device_id()},
      {"from the zero id", good, vsync::DeviceID{}},
  };
  // Rows 1, 5 and 6 start as copies of the good frame and are damaged here by position, so a row
  // inserted above them must shift these indices too.
  rows[1].frame[0] = 0x51;
  // Offset 43 of the first entry is the low byte of its length, so the entry now claims one byte
  // more than the frame holds.
  rows[5].frame[vsync::kHelloHeadSize + 43] += 1;
  // The entry head stays intact and the entry is still found; it is the opening of its sealed
  // bytes that fails.
  rows[6].frame.back() ^= 1;
  for (const Row& row : rows) {
    EXPECT_FALSE(OpenPerson(*pv_, row.frame, row.from).has_value()) << row.name;
  }
  // The untouched frame still opens, so the refusals above came from what each row changed and not
  // from the fixture.
  EXPECT_TRUE(OpenPerson(*pv_, good, peer_).has_value());
  EXPECT_EQ(*base::ReadFile(file), before);
}

TEST_F(PersonHello, AKnownPeerGetsOneEntryAnUnknownOneEachOtherDevice) {
  std::vector<vsync::DeviceFile> others(3);
  for (auto& d : others) d = *vsync::NewDeviceFile();
  Edit([&](vsync::PersonSet& set) {
    for (const auto& d : others) set.devices.push_back(RecordOf(d));
    set.devices.back().revoked_at = 9;  // passed over
    vsync::VaultDevice here{vault_->VaultId(), cloudproto::DeviceID{peer_}, {}};
    // The set now holds the sender, then the three others at indices 1 to 3. The last is revoked,
    // and 4 - 2 = 2 picks others[1] as the device that runs `peer_` in this vault.
    set.devices[set.devices.size() - 2].in_vaults.push_back(here);
  });
  EXPECT_EQ(Recipients(SealPerson(*pv_, peer_)), (std::vector{others[1].device_id}));
  // No record names vault device 8, so every live device gets an entry, in set order and without
  // the revoked one.
  EXPECT_EQ(Recipients(SealPerson(*pv_, vsync::DeviceID{8})),
            (std::vector{sender_.device_id, others[0].device_id, others[1].device_id}));
  EXPECT_TRUE(SealPerson(*pv_, vsync::DeviceID{}).empty());
  EXPECT_TRUE(SealPerson(*pv_, vault_->sync().CurrentKeyring()->device_id()).empty());

  // What the peer's device reads: this device's record and the set, sealed to it alone.
  const std::vector<uint8_t> frame = SealPerson(*pv_, peer_);
  const std::optional<base::ByteSpan> entry = vsync::FindHelloEntry(frame, others[1].device_id);
  ASSERT_TRUE(entry.has_value());
  auto hello = vsync::OpenHelloEntry(*entry, Self(), pv_->device()->pub, others[1].priv);
  ASSERT_TRUE(hello.has_value());
  // The set is sealed a second time inside the hello, so the recipient's device file is needed
  // again, along with the sender's record that came with it.
  auto set = vsync::OpenPersonSet(hello->set, hello->device, others[1]);
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_EQ(set->devices.size(), 4u);  // the sender and the three others
  EXPECT_FALSE(set->roots.empty());
}

TEST_F(PersonHello, ThreeHundredDevicesStayUnderTheEntryAndSizeCaps) {
  // With the sender there are 301 live devices, none naming `peer_`, so all are candidates. The
  // count is a single byte, which caps the entries at 255.
  Edit([&](vsync::PersonSet& set) {
    for (int i = 0; i < 300; ++i) {
      vsync::PersonDevice d;
      base::RandomBytes(d.id);
      base::RandomBytes(d.box_pub);
      d.added_at = 1;
      set.devices.push_back(d);
    }
  });
  const std::vector<uint8_t> small = SealPerson(*pv_, peer_);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small[17], 255);
  EXPECT_EQ(Recipients(small).size(), 255u);

  // Every entry carries the whole set, so a name of 102400 bytes is paid for once per recipient.
  // The 8384512 bytes allowed hold at most 81 such names, and the other records lower that
  // further, hence the bounds of 60 and 100.
  Edit([&](vsync::PersonSet& set) { set.devices[0].name = std::string(100 << 10, 'n'); });
  const std::vector<uint8_t> large = SealPerson(*pv_, peer_);
  ASSERT_FALSE(large.empty());
  EXPECT_LE(large.size(), kMaxHelloFrame);
  const std::vector<vsync::DeviceID> told = Recipients(large);
  EXPECT_GT(told.size(), 60u);  // as many as fit, in set order
  EXPECT_LT(told.size(), 100u);
  EXPECT_EQ(told.front(), sender_.device_id);
}

// ---- One person across identities ----

TEST_F(PersonHello, ThreeIdentitiesDeclareSixAndASecondRunCommitsNothing) {
  TwoMoreRoots();
  // The own user goes first, so users[0] below is the primary one.
  std::vector<vident::User> users{id_->InVault(vault_->VaultId())};
  for (const vident::User& u : id_->InVaultOthers(vault_->VaultId())) users.push_back(u);
  Admit(users);
  PublishMerges(*vault_);
  crdt::Doc profiles = Profiles();
  // Three users each declare the two others, which makes six declarations.
  for (const vident::User& u : users) EXPECT_EQ(Declared(profiles, u).size(), 2u);
  crdt::Doc manifest = *reconcile::ScopeStore::Of(*vault_).Load(vsync::kHomeManifestID);
  const notedoc::MergedPeople merged =
      notedoc::Merged(profiles, base::Hex(vault_->VaultId()), notedoc::Members(manifest));
  // One key per user, each leading to a group that holds all three ids.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged.at(users[0].id.Hex())->ids.size(), 3u);

  const auto heads = profiles.Heads();
  PublishMerges(*vault_);
  // Equal heads mean the second run added no change to the profiles document.
  EXPECT_EQ(Profiles().Heads(), heads);
}

TEST_F(PersonHello, WithoutTheOwnUserTheOtherTwoDeclareEachOther) {
  TwoMoreRoots();
  const std::vector<vident::User> others = id_->InVaultOthers(vault_->VaultId());
  // The own user is left out of the members. It then declares nothing, and the two admitted users
  // name each other but not it, which leaves one declaration each.
  Admit(others);
  PublishMerges(*vault_);
  crdt::Doc profiles = Profiles();
  EXPECT_EQ(Declared(profiles, others[0]),
            (std::vector{std::string(notedoc::kSameAsPrefix) + others[1].id.Hex()}));
  EXPECT_EQ(Declared(profiles, others[1]).size(), 1u);
  EXPECT_TRUE(Declared(profiles, id_->InVault(vault_->VaultId())).empty());
}

}  // namespace
}  // namespace tavry::identity
