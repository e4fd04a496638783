/*
 * Builds the sets that the person tests work on: one small set with a record of each kind, and
 * sets of a chosen size with pseudo-random ids. Values are fixed or drawn from a given seed, so a
 * call with the same arguments gives an equal set again. Several lists of the small set are not in
 * ascending order, so code that sorts or compares them has something to do.
 */
#include "vsync/person/person_set_test_util.h"

#include <random>

namespace tavry::vsync::testing {

// All 32 bytes are equal, so keys sort as their arguments do: KeyOf(3) is below KeyOf(9). Tests of
// the lower-key rules rely on this.
base::Key32 KeyOf(uint8_t b) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(b);
  return base::Key32(bytes);
}

namespace {

// Bytes after the second stay zero, so ids sort by their first byte and then by the second.
template <size_t N>
std::array<uint8_t, N> Id(uint8_t first, uint8_t second = 0) {
  std::array<uint8_t, N> id{};
  id[0] = first;
  id[1] = second;
  return id;
}

VaultEntry FullVault() {
  VaultEntry v;
  v.vault_id = Id<16>(9);
  v.node = "relay.example";
  v.ws_port = 8443;
  v.name = "Notes";
  v.prior_names = {"Old notes", "Scratch"};
  v.added_at = 1700000000000;
  v.updated_at = 1700000000500;
  v.keyring.version = 2;
  v.keyring.vault_id = v.vault_id;
  v.keyring.devices.push_back(DeviceWrap{Id<16>(1), Id<32>(2), std::vector<uint8_t>(80, 3)});
  v.keyring.recovery = RecoveryWrap{Id<16>(4), {}, std::vector<uint8_t>(24, 5), {6, 7}};
  v.keyring.home_gen = 2;
  v.keyring.buckets_bound = true;
  v.keyring.bucket_admin_from = 1;
  v.keyring.limited_to = "";
  v.keyring.key_gen = 3;
  v.master = KeyOf(0x11);
  ScopeKeysWire b{Id<16>(7), 2,  {{1, KeyOf(0x21)}, {2, KeyOf(0x22)}}, v.vault_id, {}, {1, 2},
                  1,         {3}};
  ScopeKeysWire a{Id<16>(5), 1, {{1, KeyOf(0x23)}}, v.vault_id, {}, {}, 0, {}};
  // Scope 7 stands before scope 5, and below watch 3 before watch 2, so the lists are not sorted
  // by id.
  v.scopes = {b, a};
  v.founder = {0xF0, 0x0D};
  v.watches = {Watch{Id<16>(3), true, true, 1700000000100},
               Watch{Id<16>(2), false, false, 1700000000200}};
  v.personal_key = KeyOf(0x31);
  return v;
}

Membership FullMembership() {
  Membership m;
  m.hub = "hub.example";
  m.org = "org-7";
  m.invite_key = KeyOf(0x41);
  m.invite_until = 1700000009000;
  m.list = Id<32>(0x42);
  m.member = "member-1";
  m.role = "manager";
  m.invite = "invite-3";
  m.tag_key = Id<32>(0x43);
  m.realm_pub = std::vector<uint8_t>(32, 0x44);
  m.home = NodeRef{"home.example", 443};
  m.nodes = {NodeRef{"a.example", 1}, NodeRef{"b.example", 0}};
  m.tagged = {NodeRef{"a.example", 1}};
  m.tagged_user = "user-1";
  RealmGrant g;
  g.kind = "tavry/realm/grant/v1";
  g.gen = 65536;
  g.doc_key = KeyOf(0x45);
  g.tag_priv = KeyOf(0x46);
  g.manager_cert = std::vector<uint8_t>(64, 0x47);
  g.manager_until = 1700000008000;
  // Copied from the membership, so these lines must come after m.hub and m.realm_pub are set.
  g.hub = m.hub;
  g.realm_pub = m.realm_pub;
  g.claim_cert = std::vector<uint8_t>(64, 0x48);
  g.realm_gen = 1;
  g.claim_until = 1700000007000;
  m.grant = g;
  m.chain =
      RealmChainPin{1, Id<32>(0x49), {Id<32>(0x4A), Id<32>(0x4B)}, Id<32>(0x4C), Id<32>(0x4D)};
  m.updated_at = 1700000000600;
  return m;
}

}  // namespace

PersonSet FullPersonSet() {
  PersonSet set;
  set.roots = {RootEntry{std::vector<uint8_t>(32, 0x52), 1700000000002},
               RootEntry{std::vector<uint8_t>(32, 0x51), 1700000000001}};
  PersonDevice d;
  d.id = cloudproto::DeviceID{Id<16>(0x61)};
  d.box_pub = Id<32>(0x62);
  d.sign_pub = std::vector<uint8_t>(32, 0x63);
  d.name = "laptop";
  d.platform = "linux";
  d.added_at = 1700000000010;
  d.updated_at = 1700000000020;
  d.excluded = {Id<16>(8), Id<16>(1)};
  d.in_vaults = {VaultDevice{Id<16>(9), cloudproto::DeviceID{Id<16>(0x64)}, Id<32>(0x65)}};
  // A copy of the first device, so the two differ only in id and revocation. Its id is the lower
  // one, yet it comes second in the list.
  PersonDevice revoked = d;
  revoked.id = cloudproto::DeviceID{Id<16>(0x60)};
  revoked.revoked_at = 1700000000030;
  set.devices = {d, revoked};
  set.vaults = {FullVault()};
  set.recovery = PersonRecovery{KeyOf(0x71), 1700000000040};
  RecoveryPhrase p;
  p.address = Id<32>(0x72);
  p.sign_pub = std::vector<uint8_t>(32, 0x73);
  p.box_pub = Id<32>(0x74);
  p.writer = KeyOf(0x75);
  p.writer_gen = 2;
  p.prev_writer = KeyOf(0x76);
  p.created_at = 1700000000050;
  p.created_by = d.id;
  set.phrases = {p};
  RealmEntry own;
  own.seed = KeyOf(0x81);
  own.created_at = 1700000000060;
  own.home = NodeRef{"home.example", 443};
  own.gen = 2;
  own.names = RealmNames{Id<32>(0x82), Id<32>(0x83)};
  own.root = KeyOf(0x84);
  own.prev_seed = KeyOf(0x85);
  own.prev_gen = 1;
  own.gen_at = 1700000000070;
  own.pending_seed = KeyOf(0x86);
  own.pending_gen = 3;
  own.pending_record = {1, 2, 3};
  // The same contents under another key: hub and org differ, so the two entries do not fold into
  // each other.
  RealmEntry taken = own;
  taken.hub = "hub.example";
  taken.org = "org-1";
  set.realms = {taken, own};
  set.memberships = {FullMembership()};
  return set;
}

// Draws happen in a fixed order, so adding or moving a call of random() changes the ids after it.
// Only vaults are filled; the other lists stay empty.
PersonSet LargePersonSet(int vaults, int scopes, int watches, uint32_t seed) {
  std::mt19937 random(seed);
  auto id = [&] {
    std::array<uint8_t, 16> out;
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
  };
  PersonSet set;
  for (int v = 0; v < vaults; ++v) {
    VaultEntry entry;
    entry.vault_id = id();
    entry.name = "vault " + std::to_string(v);
    entry.added_at = 1700000000000 + random() % 1000;
    entry.updated_at = entry.added_at + random() % 1000;
    entry.keyring.vault_id = entry.vault_id;
    entry.keyring.key_gen = 1;
    entry.master = KeyOf(static_cast<uint8_t>(random()));
    for (int s = 0; s < scopes; ++s) {
      ScopeKeysWire scope{id(), 2, {}, entry.vault_id, {}, {}, 0, {}};
      // Neighbouring scopes share a key: scope 0 has KeyOf(0) and KeyOf(1), scope 1 has KeyOf(1)
      // and KeyOf(2). The byte wraps at 256.
      scope.keys.emplace(1, KeyOf(static_cast<uint8_t>(s)));
      scope.keys.emplace(2, KeyOf(static_cast<uint8_t>(s + 1)));
      entry.scopes.push_back(std::move(scope));
    }
    for (int w = 0; w < watches; ++w) {
      entry.watches.push_back(Watch{id(), w % 2 == 0, true, 1700000000000 + w});
    }
    set.vaults.push_back(std::move(entry));
  }
  return set;
}

PersonDevice RecordOf(const DeviceFile& file) {
  PersonDevice rec;
  rec.id = cloudproto::DeviceID{file.device_id};
  rec.box_pub = file.pub;
  rec.sign_pub = file.sign_pub;
  // Not 0, which TakeEarlier would ignore; as 1 it is earlier than any larger stamp in a merge.
  rec.added_at = 1;
  return rec;
}

}  // namespace tavry::vsync::testing
