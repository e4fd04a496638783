// The personal reading state between one person's devices: timers on a clock the test moves,
// slots at an in-process dev node, live messages handed from one device to another by hand.
#include "identity/personal_carry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "devnode/node.h"
#include "identity/log_lines_test_util.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {
namespace {

namespace cp = tavry::cloudproto;
using SetPtr = PersonalSources::SetPtr;

constexpr int64_t kT0 = 1'800'000'000'000;
constexpr int64_t kDay = 86'400'000;
const vsync::VaultID kVault{7};

// Only the first byte differs between ids: person device 1 is 01 00 ..., and VaultDev(1), the same
// device inside the vault, is 81 00 ..., so a test that mixes the two up fails.
cp::DeviceID Id(uint8_t n) {
  cp::DeviceID id{};
  id[0] = n;
  return id;
}
// The device that person device `n` runs the vault as.
cp::DeviceID VaultDev(uint8_t n) { return Id(static_cast<uint8_t>(0x80 | n)); }

// What the devices of the test share: the clock and its timers, the person set, the node.
struct World {
  int64_t now = kT0;
  // Keyed by due time. Timers due at the same millisecond fire in the order they were armed, as a
  // multimap keeps equal keys in insertion order.
  std::multimap<int64_t, std::function<void()>> due;
  // The devices of a test hold this one object, so a key or a revocation set here is seen at once
  // by all of them, with no merge between.
  std::shared_ptr<vsync::PersonSet> set = std::make_shared<vsync::PersonSet>();
  std::unique_ptr<devnode::Node> node = *devnode::Node::Start({});
  bool node_down = false;
  std::vector<cp::RecoveryReq> asked;

  // Moves the clock to `t`, firing what falls due on the way, in order.
  void AdvanceTo(int64_t t) {
    // The earliest entry is looked up afresh on each pass, so a timer that a callback arms at or
    // before `t` still fires within the same call.
    while (!due.empty() && due.begin()->first <= t) {
      auto first = due.begin();
      // The callback sees its own due time as the present: on the way to kT0 + 60'000, a timer due
      // at kT0 + 3000 runs with `now` at kT0 + 3000.
      now = first->first;
      std::function<void()> fn = std::move(first->second);
      // Taken out of the map before it runs, so a callback that arms its successor works on a map
      // that no longer holds the firing timer.
      due.erase(first);
      fn();
    }
    now = t;
  }
  void AddDevice(uint8_t n, bool in_vault = true) {
    vsync::PersonDevice d;
    d.id = Id(n);
    if (in_vault) d.in_vaults.push_back({.vault = kVault, .device = VaultDev(n)});
    set->devices.push_back(d);
  }
  void Revoke(uint8_t n) {
    for (vsync::PersonDevice& d : set->devices) {
      if (d.id == Id(n)) d.revoked_at = now;
    }
    // The keys change in the same step as the revocation, so Key() gives another value afterwards
    // and slots derived from the old key are no longer the ones looked up.
    RenewPersonalKeys(*set);
  }
  // REQUIRES: a key was made, by PersonalKey(true) or by a first write or live send; the entry
  // that SetUp adds has none.
  base::Key32 Key() const { return *set->Vault(kVault)->personal_key; }
  // Counts requests made, including those refused while node_down is set, since the exchange
  // records a request before it looks at that flag.
  size_t Count(const std::string& kind) const {
    return std::count_if(asked.begin(), asked.end(),
                         [&](const cp::RecoveryReq& r) { return r.kind == kind; });
  }
};

// One device of the person: its state, what it sent live, its carrying.
struct Device {
  World& w;
  vsync::DeviceID self;
  vsync::PersonalState state;
  std::vector<std::string> sent;
  bool sessions = true;
  int adopted = 0;
  // Declared last and so destroyed first, while the state and the message list that its sources
  // reach are still there.
  std::unique_ptr<PersonalCarry> carry;

  Device(World& world, uint8_t n) : w(world), self(Id(n)) { Restart(); }
  // A fresh opening: what it remembered in memory is gone.
  void Restart() { carry = std::make_unique<PersonalCarry>(Sources()); }

  PersonalSources Sources() {
    PersonalSources s;
    s.vault = kVault;
    s.self = self;
    s.now = [this] { return w.now; };
    s.after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
      w.due.emplace(w.now + d.count(), std::move(fn));
    };
    // Background work runs at once on the caller's stack, so when AdvanceTo returns, the writes
    // and sends its timers started are finished.
    s.background = [](std::function<void()> fn) { fn(); };
    s.person_set = [this]() -> base::Result<SetPtr> { return SetPtr(w.set); };
    s.offer_key = [this](const base::Key32& fresh) -> base::Result<SetPtr> {
      for (vsync::VaultEntry& v : w.set->vaults) {
        // A key already stored is left alone and the set is returned either way, so a second
        // device that offers its own key gets the first one back.
        if (v.vault_id == kVault && !v.personal_key) v.personal_key = fresh;
      }
      return SetPtr(w.set);
    };
    s.exchange = [this](const std::string&, int, std::string_view,
                        const cp::RecoveryReq& req) -> base::Result<cp::RecoveryResp> {
      w.asked.push_back(req);
      if (w.node_down) return base::Error::New("connection refused");
      return w.node->recovery().Answer(req);
    };
    s.send_live = [this](std::string_view m) {
      // A message without a session is lost and the false result says so; the carrying must then
      // offer the same changes again.
      if (sessions) sent.emplace_back(m);
      return sessions;
    };
    s.state = [this] { return state; };
    s.pruned = [this](int64_t now) {
      // Prunes the device's own state and hands out a copy of what remains, so the stored and the
      // written state stay the same.
      state.Prune(now);
      return state;
    };
    s.adopt = [this](const vsync::PersonalState& in) {
      // Counts every state that gets this far, even one whose merge changes nothing, so a test can
      // tell a refused message from a harmless one.
      ++adopted;
      return state.Merge(in).Any();
    };
    return s;
  }
  // A change recorded now.
  void See(const std::string& note) {
    state.seen[note] = {"v1", w.now, w.now};
    carry->Schedule();
  }
  void Clear(const std::string& key) {
    state.cleared[key] = {w.now, w.now};
    carry->Schedule();
  }
};

class PersonalCarryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry starts without a personal key, which leaves making one to the first device that
    // carries. The node name is never dialled: the exchange ignores it and asks the node in the
    // World.
    vsync::VaultEntry entry;
    entry.vault_id = kVault;
    entry.node = "node.test";
    w_.set->vaults.push_back(entry);
  }
  // Devices 1 (A) and 2 (B) of the person in the vault.
  void TwoDevices() {
    w_.AddDevice(1);
    w_.AddDevice(2);
    a_ = &devices_.emplace_back(w_, 1);
    b_ = &devices_.emplace_back(w_, 2);
  }

  World w_;
  // A deque, because the sources capture a Device's address and tests keep references:
  // emplace_back on a deque moves no element, where a vector might.
  std::deque<Device> devices_;
  Device* a_ = nullptr;
  Device* b_ = nullptr;
};

const std::string kNoteA(32, 'a'), kNoteB(32, 'b');

TEST_F(PersonalCarryTest, ChangesRideTogetherLiveAt3sAndToTheSlotAt30s) {
  TwoDevices();
  a_->See(kNoteA);
  w_.AdvanceTo(kT0 + 2000);
  // The second change does not push the timer back: the message leaves at kT0 + 3000, three
  // seconds after the first change, and not at kT0 + 5000.
  a_->Clear("note:" + kNoteB);
  w_.AdvanceTo(kT0 + 2999);
  EXPECT_TRUE(a_->sent.empty());
  w_.AdvanceTo(kT0 + 3000);
  ASSERT_EQ(a_->sent.size(), 1u);
  b_->carry->Receive(base::Bytes(a_->sent[0]), VaultDev(1));
  EXPECT_EQ(b_->state, a_->state) << "both changes in the one live message";

  w_.AdvanceTo(kT0 + 29'999);
  EXPECT_EQ(w_.Count("put"), 0u);
  w_.AdvanceTo(kT0 + 30'000);
  EXPECT_EQ(w_.Count("put"), 1u);
  EXPECT_EQ(a_->sent.size(), 1u) << "the live timer fired once";

  // B, which missed the live message, takes both from A's slot.
  Device& late = devices_.emplace_back(w_, 2);
  // `late` runs as device 2 too but starts with an empty state, so whatever it holds after this
  // call came from the slot.
  EXPECT_TRUE(late.carry->ReadSlots());
  EXPECT_EQ(late.state, a_->state);
}

TEST_F(PersonalCarryTest, APersonWithOneDeviceWritesReadsAndSendsNothing) {
  w_.AddDevice(1);
  w_.AddDevice(2, /*in_vault=*/false);  // another device, not in this vault
  w_.AddDevice(3);
  // Any revoked_at other than 0 marks a device revoked. Of the two other devices one is outside
  // the vault and one is revoked, so nobody is left to read a slot.
  w_.set->devices.back().revoked_at = 1;
  Device& only = devices_.emplace_back(w_, 1);
  only.See(kNoteA);
  EXPECT_FALSE(only.carry->WriteSlot());
  EXPECT_FALSE(only.carry->ReadSlots());
  w_.AdvanceTo(kT0 + 60'000);
  EXPECT_TRUE(w_.asked.empty());
  // Live carrying asks only for another unrevoked device, whatever its vaults: the session
  // decides who hears it.
  EXPECT_EQ(only.sent.size(), 1u);
  // devices[1] is device 2, the last unrevoked other device. With it gone the live send stops as
  // well, and the count stays at 1.
  w_.set->devices[1].revoked_at = 1;
  only.See(kNoteB);
  w_.AdvanceTo(kT0 + 120'000);
  EXPECT_EQ(only.sent.size(), 1u);
}

TEST_F(PersonalCarryTest, WithoutAPersonalKeyTheFirstWriterMakesOneAndReadersWait) {
  TwoDevices();
  // With false, PersonalKey only looks a key up. Readers call it so, since a slot cannot have been
  // written before some writer made a key.
  EXPECT_FALSE(b_->carry->PersonalKey(false));
  EXPECT_FALSE(b_->carry->ReadSlots());
  EXPECT_TRUE(w_.asked.empty()) << "a reader makes no key";
  std::optional<base::Key32> made = a_->carry->PersonalKey(true);
  ASSERT_TRUE(made);
  EXPECT_EQ(b_->carry->PersonalKey(true), made) << "the stored key stands";
}

TEST_F(PersonalCarryTest, AnUnchangedStateIsWrittenOncePerOpening) {
  TwoDevices();
  // Set on the state directly and not through See, so no timer is armed and each put counted below
  // comes from an explicit WriteSlot.
  a_->state.folders["f"] = kT0;
  EXPECT_TRUE(a_->carry->WriteSlot());
  EXPECT_FALSE(a_->carry->WriteSlot()) << "the slot holds this state";
  EXPECT_EQ(w_.Count("put"), 1u);
  a_->state.folders["g"] = kT0;
  EXPECT_TRUE(a_->carry->WriteSlot());

  // After a restart the first write goes out though nothing changed, and the first live send
  // carries the whole state.
  a_->carry->SendLive();
  ASSERT_EQ(a_->sent.size(), 1u);
  a_->carry->SendLive();
  EXPECT_EQ(a_->sent.size(), 1u) << "nothing newer than the last send";
  a_->Restart();
  // What the slot holds is remembered in the carrying alone, and Restart replaced that. This is
  // the third put, after those for "f" and for "g".
  EXPECT_TRUE(a_->carry->WriteSlot());
  EXPECT_EQ(w_.Count("put"), 3u);
  a_->carry->SendLive();
  ASSERT_EQ(a_->sent.size(), 2u);
  b_->carry->Receive(base::Bytes(a_->sent[1]), VaultDev(1));
  EXPECT_EQ(b_->state, a_->state);
}

TEST_F(PersonalCarryTest, ALiveSendOnlyMovesOnWhenASessionTookIt) {
  TwoDevices();
  a_->sessions = false;
  a_->See(kNoteA);
  // The live timer fires here and finds no session. Had the carrying counted that as sent, the
  // SendLive below would find nothing new and send nothing.
  w_.AdvanceTo(kT0 + 3000);
  a_->sessions = true;
  a_->carry->SendLive();
  ASSERT_EQ(a_->sent.size(), 1u);
  b_->carry->Receive(base::Bytes(a_->sent[0]), VaultDev(1));
  EXPECT_TRUE(b_->state.seen.contains(kNoteA));
}

TEST_F(PersonalCarryTest, StampsRiseWithinOneMillisecond) {
  // NextSlotStamp gets only a clock reading, so what it remembers outlives the call and other
  // tests of the process may have raised it. The checks therefore compare with `first` and not
  // with the clock.
  const int64_t first = NextSlotStamp(kT0 + 5 * kDay);
  EXPECT_EQ(NextSlotStamp(kT0 + 5 * kDay), first + 1);
  EXPECT_EQ(NextSlotStamp(kT0), first + 2) << "a clock gone back";

  TwoDevices();
  w_.now = kT0 + 10 * kDay;
  a_->state.folders["f"] = w_.now;
  ASSERT_TRUE(a_->carry->WriteSlot());
  a_->state.folders["g"] = w_.now;
  ASSERT_TRUE(a_->carry->WriteSlot());
  ASSERT_EQ(w_.asked.size(), 2u);
  // Both writes happen at the same clock reading. With equal stamps the node could not tell which
  // is later, so the second takes the next number.
  EXPECT_EQ(w_.asked[1].at, w_.asked[0].at + 1);
}

TEST_F(PersonalCarryTest, ANodeHoldingALaterWriteIsWrittenJustAfterIt) {
  TwoDevices();
  w_.now = kT0 + 20 * kDay;
  a_->state.folders["f"] = w_.now;
  ASSERT_TRUE(a_->carry->WriteSlot());
  // A run of this device whose clock was a year ahead left a write the node holds.
  const int64_t ahead = w_.now + 365 * kDay;
  // The slot's key pair follows from the personal key, the vault and the device, so any holder of
  // the personal key can derive it. The second half, bytes 32 to 63, is the public key that the
  // address is made from.
  const base::SecretArray<64> slot = vsync::PersonalSlotKey(w_.Key(), kVault, Id(1));
  const gob::Bytes pub(slot.begin() + 32, slot.end());
  // Not a sealed state. The node takes it all the same, as it checks the write without being able
  // to open the blob.
  const std::vector<uint8_t> blob{1};
  const std::array<uint8_t, 64> sig = vsync::SignSlotPut(slot, ahead, blob);
  ASSERT_EQ(w_.node->recovery()
                .Answer({.kind = "put",
                         .address = vsync::RecoveryAddress(pub),
                         .pub = pub,
                         .at = ahead,
                         .blob = blob,
                         .sig = gob::Bytes(sig.begin(), sig.end())})
                .err,
            "");
  a_->state.folders["g"] = w_.now;
  EXPECT_TRUE(a_->carry->WriteSlot());
  // The write that stands is the last request, stamped one past what the node held, though this
  // device's clock is still a year behind that.
  EXPECT_EQ(w_.asked.back().at, ahead + 1);
  EXPECT_TRUE(b_->carry->ReadSlots());
}

TEST_F(PersonalCarryTest, ASlotTakesASealedStateOfExactlyTheLimit) {
  TwoDevices();
  LogLines logs;
  ASSERT_TRUE(a_->carry->PersonalKey(true));
  const base::Key32 key = w_.Key();
  // Random printable text barely compresses; its length is searched for the sealed size wanted.
  std::string noise(1'400'000, ' ');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1664525 + 1013904223;
    // Takes 64 different characters, '0' to 'o', so each carries six bits and four of them pack
    // into about three bytes.
    c = static_cast<char>('0' + (x >> 24) % 64);
  }
  auto sealed_size = [&](size_t n) {
    // Seals a state of one folder whose name is the first `n` characters, the same state that the
    // loop below gives A, so the sizes agree.
    vsync::PersonalState s;
    s.folders[noise.substr(0, n)] = kT0;
    return vsync::SealPersonal(s, key, kVault, Id(1))->size();
  };
  // Each character adds six bits or so: stepping up from a little below meets every size.
  auto with_size = [&](size_t want) -> std::optional<size_t> {
    // Six bits a character turn a size of 1'048'576 bytes into 1'398'101 characters, just within
    // the 1'400'000 of noise.
    size_t n = want * 4 / 3;
    for (int i = 0; i < 4; ++i) {
      // Aims six bytes below the target so the stepping starts under it. Signed, because an
      // estimate that is too long needs a negative correction.
      const int64_t off = static_cast<int64_t>(want) - 6 - static_cast<int64_t>(sealed_size(n));
      n = static_cast<size_t>(static_cast<int64_t>(n) + off * 4 / 3);
    }
    for (int i = 0; i < 96; ++i, ++n) {
      const size_t got = sealed_size(n);
      if (got == want) return n;
      // Sizes grow with `n`, so once past the target no later step can meet it; the empty result
      // then fails the ASSERT.
      if (got > want) break;
    }
    return std::nullopt;
  };
  // The largest state that fits goes first and the one a byte longer second, so the single put
  // counted below is the one that fits.
  for (size_t want : {vsync::kMaxPersonalSlot, vsync::kMaxPersonalSlot + 1}) {
    std::optional<size_t> n = with_size(want);
    ASSERT_TRUE(n) << want;
    a_->state = {};
    a_->state.folders[noise.substr(0, *n)] = kT0;
    const bool fits = want == vsync::kMaxPersonalSlot;
    EXPECT_EQ(a_->carry->WriteSlot(), fits) << want;
  }
  EXPECT_EQ(w_.Count("put"), 1u);
  EXPECT_EQ(logs.Count("[personal] the personal state would be 1048577 bytes, past the node's "
                       "1048576; it reaches this person's other devices only on a live session"),
            1);
}

TEST_F(PersonalCarryTest, ARestingNodeEndsTheReadAtTheFirstDevice) {
  w_.AddDevice(1);
  w_.AddDevice(2);
  w_.AddDevice(3);
  Device& a = devices_.emplace_back(w_, 1);
  Device& c = devices_.emplace_back(w_, 3);
  c.state.folders["f"] = kT0;
  ASSERT_TRUE(c.carry->WriteSlot());
  // Drops the put of C's write, so only the requests of the reads are counted.
  w_.asked.clear();
  w_.node_down = true;
  EXPECT_FALSE(a.carry->ReadSlots());
  EXPECT_EQ(w_.Count("get"), 1u) << "device 2's slot failed; 3 was not asked";
  w_.node_down = false;
  // Device 2 never wrote, yet C's state arrives: an empty slot is passed over, while a failed
  // exchange ends the round.
  EXPECT_TRUE(a.carry->ReadSlots()) << "the next round asks again";
  EXPECT_FALSE(a.carry->ReadSlots()) << "a state identical to this one brings nothing";
}

// Messages that must leave B's state as it is, and write no log line.
TEST_F(PersonalCarryTest, LiveMessagesFromAnyoneButThePeersOwnDeviceAreIgnored) {
  TwoDevices();
  w_.AddDevice(3);
  Device& c = devices_.emplace_back(w_, 3);
  c.See(kNoteA);
  a_->See(kNoteB);
  w_.AdvanceTo(kT0 + 3000);
  ASSERT_EQ(a_->sent.size(), 1u);
  ASSERT_EQ(c.sent.size(), 1u);
  const std::string from_a = a_->sent[0], from_c = c.sent[0];
  const base::Key32 key = w_.Key();

  // Builds a live message: the tag 'P', the 16 bytes of the device it claims to come from, then
  // the sealed state. `by` is the device the state is sealed for and `header` the one claimed; a
  // genuine message has both the same.
  auto sealed_as = [&](const base::Key32& k, const vsync::VaultID& v, const vsync::DeviceID& by,
                       const vsync::DeviceID& header) {
    std::string m(1, 'P');
    m.append(header.begin(), header.end());
    std::vector<uint8_t> s = *vsync::SealPersonal(a_->state, k, v, by);
    m.append(s.begin(), s.end());
    return m;
  };
  std::string renamed = from_c;  // C's state under A's name
  const vsync::DeviceID a_id = Id(1);
  // Skips the tag at index 0 and overwrites only the claimed device; the sealed part stays bound
  // to C.
  std::copy(a_id.begin(), a_id.end(), renamed.begin() + 1);
  std::string tag = from_a;
  tag[0] = 'Q';
  struct Case {
    std::string name, message;
    // The vault device at the other end of the session, which must be the one the claimed person
    // device runs the vault as.
    vsync::DeviceID peer;
  } cases[] = {
      {"another device than the session's peer", from_c, VaultDev(1)},
      {"sealed as A by another holder of the key, on its own session",
       sealed_as(key, kVault, Id(1), Id(1)), VaultDev(3)},
      {"the peer's message under another device's name", renamed, VaultDev(3)},
      {"sealed for another vault", sealed_as(key, {8}, Id(1), Id(1)), VaultDev(1)},
      {"sealed under another person's key",
       sealed_as(vsync::testing::KeyOf(9), kVault, Id(1), Id(1)), VaultDev(1)},
      {"sealed for another device", sealed_as(key, kVault, Id(3), Id(1)), VaultDev(1)},
      {"truncated", from_a.substr(0, from_a.size() - 1), VaultDev(1)},
      {"only the header", from_a.substr(0, 17), VaultDev(1)},
      {"another tag", tag, VaultDev(1)},
      {"from this device itself", sealed_as(key, kVault, Id(2), Id(2)), VaultDev(2)},
  };
  LogLines logs;
  for (const Case& tc : cases) {
    b_->carry->Receive(base::Bytes(tc.message), tc.peer);
    EXPECT_TRUE(b_->state.Empty()) << tc.name;
  }
  // Set by hand and not through Revoke, which would renew the key too: the message is still sealed
  // under the current key, so the revocation itself is put to the test.
  w_.set->devices[2].revoked_at = w_.now;  // C, the session's own peer, revoked
  b_->carry->Receive(base::Bytes(from_c), VaultDev(3));
  EXPECT_TRUE(b_->state.Empty()) << "a revoked device";
  // None of the messages got as far as a merge; an empty state alone would not show that.
  EXPECT_EQ(b_->adopted, 0);
  EXPECT_EQ(logs.Count(""), 0);

  // The same device takes A's unaltered message after all the others, so the refusals above do not
  // come from a setup that takes nothing.
  b_->carry->Receive(base::Bytes(from_a), VaultDev(1));
  EXPECT_TRUE(b_->state.seen.contains(kNoteB)) << "the genuine message";
}

TEST_F(PersonalCarryTest, ARevokedDeviceWritingUnderTheOldKeyIsNotAdopted) {
  TwoDevices();
  w_.AddDevice(3);
  a_->state.folders["mine"] = kT0;
  ASSERT_TRUE(a_->carry->WriteSlot());
  const base::Key32 old_key = w_.Key();
  w_.Revoke(3);
  ASSERT_FALSE(w_.Key() == old_key);

  // It overwrites A's slot as the old key finds it, with a state that clears everything.
  vsync::PersonalState forged;
  // Dated a day ahead, so adopting it would clear whatever B has up to then.
  forged.all_cleared_at = kT0 + kDay;
  const std::vector<uint8_t> sealed = *vsync::SealPersonal(forged, old_key, kVault, Id(1));
  const base::SecretArray<64> slot = vsync::PersonalSlotKey(old_key, kVault, Id(1));
  const gob::Bytes pub(slot.begin() + 32, slot.end());
  // Later than A's own write, as the node keeps only a later one.
  const int64_t at = NextSlotStamp(w_.now) + 1;
  const std::array<uint8_t, 64> sig = vsync::SignSlotPut(slot, at, sealed);
  cp::RecoveryResp put = w_.node->recovery().Answer({.kind = "put",
                                                     .address = vsync::RecoveryAddress(pub),
                                                     .pub = pub,
                                                     .at = at,
                                                     .blob = sealed,
                                                     .sig = gob::Bytes(sig.begin(), sig.end())});
  // The node accepts the write, as the signature is right for the old slot. B is spared because
  // the new key leads to another address.
  ASSERT_EQ(put.err, "");
  EXPECT_FALSE(b_->carry->ReadSlots()) << "A's slot under the new key is empty yet";
  EXPECT_EQ(b_->state.all_cleared_at, 0);
  // A writes again under the new key at its next round, though its state did not change.
  EXPECT_TRUE(a_->carry->WriteSlot());
  // The slot is filled again because A counts a write under the old key as no write under the new
  // one.
  EXPECT_TRUE(b_->carry->ReadSlots());
  EXPECT_EQ(b_->state, a_->state);
}

TEST(PersonalKeyBelow, AReplacementSortsBelowAndWinsEveryMerge) {
  struct Case {
    const char* name;
    base::Key32 old;
  };
  base::Key32 low = vsync::testing::KeyOf(0);
  // A low key whose first bytes are those of KeyOf(0), so the replacement has to be found further
  // along than the first byte.
  low[5] = 1;
  Case cases[] = {{"high", vsync::testing::KeyOf(0xff)},
                  {"one", vsync::testing::KeyOf(1)},
                  {"leading zeros", low}};
  for (const Case& tc : cases) {
    const base::Key32 fresh = PersonalKeyBelow(tc.old);
    EXPECT_TRUE(
        std::lexicographical_compare(fresh.begin(), fresh.end(), tc.old.begin(), tc.old.end()))
        << tc.name;
    // Whichever set a device held, merging the two keeps the replacement.
    vsync::PersonSet renewed, stale;
    renewed.vaults.emplace_back().vault_id = kVault;
    renewed.vaults[0].personal_key = fresh;
    stale.vaults = renewed.vaults;
    stale.vaults[0].personal_key = tc.old;
    // Merged both ways round, since either device may be the one that still holds the old key.
    // Merge keeps the key that sorts lower, so both end with `fresh`.
    vsync::PersonSet a = renewed, b = stale;
    a.Merge(stale);
    b.Merge(renewed);
    EXPECT_TRUE(*a.Vault(kVault)->personal_key == fresh) << tc.name;
    EXPECT_TRUE(*b.Vault(kVault)->personal_key == fresh) << tc.name;
  }
  // KeyOf(0) comes back as itself, so a caller cannot count on a changed key in this one case.
  EXPECT_TRUE(PersonalKeyBelow(vsync::testing::KeyOf(0)) == vsync::testing::KeyOf(0));
}

}  // namespace
}  // namespace tavry::identity
