/*
 * Exercises link encoding, vault sets, chain verification, pins and record JSON. ChainOf builds
 * links, sets and signatures with fixed seeds, so two chains of different lengths agree on their
 * common generations. That is what lets a pin of a short chain be compared with a separately built
 * longer one. Refusal cases either edit a link before it is signed, to reach the structural
 * checks, or alter a finished record, to break its set, size or signature.
 */
#include "vsync/realm/realm_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

using testing::kRealmVault;

// A chain grown one generation at a time; each generation's seed is fixed.
class ChainOf {
 public:
  // Zero is allowed: ChainOf(0) is empty, and the next Add then makes a generation 0 that `change`
  // can edit.
  explicit ChainOf(uint32_t generations) {
    for (uint32_t g = 0; g < generations; ++g) Add();
  }

  // Appends the next generation, its continuity signed by `signed_by` (default: the generation
  // before), after `change` has edited its link.
  ChainOf& Add(std::optional<uint32_t> signed_by = std::nullopt, bool reroot = false,
               const std::function<void(RealmLink&)>& change = {}) {
    uint32_t g = uint32_t(realms.size());
    Realm realm = testing::Founding();
    if (g > 0) {
      realm = testing::Later(g);
      // The seed depends only on the generation (41 for 1, 42 for 2), so every ChainOf repeats the
      // same keys unless `change` interferes.
      realm.seed = base::Key32(testing::Seq<32>(uint8_t(40 + g)));
    }
    std::vector<VaultID> vaults = {kRealmVault};
    std::vector<Hash32> set = RealmVaultSetSeeded(vaults, testing::Founding().ID32(), realm.seed);
    // Generation 0 signs itself; the separate case also avoids computing 0 - 1 on an unsigned
    // number.
    uint32_t signer = signed_by.value_or(g == 0 ? 0 : g - 1);
    RealmLink link = LinkFor(realm, g == 0 ? nullptr : &links.back(), set, signer, reroot);
    // The edit comes before encoding and signing, so the altered link still carries a matching
    // signature, and a refusal comes from the rule under test.
    if (change) change(link);
    // Must precede the signing below, which reads realms[g] when a generation signs itself.
    realms.push_back(realm);
    auto encoded = link.Encode();
    // A signer above `g` has no realm yet, so the index is capped at `g`; the link still states
    // the number that was asked for.
    Signature cont = Continue(realms[std::min<size_t>(signer, g)], link);
    records.push_back({{encoded.begin(), encoded.end()}, {cont.begin(), cont.end()}, set});
    // Keeps the edited link, so the next Add takes its previous hash from the edited form and the
    // chain goes on consistently.
    links.push_back(link);
    return *this;
  }

  std::vector<Realm> realms;
  std::vector<RealmLink> links;
  std::vector<RealmRecord> records;
};

TEST(RealmLink, EncodesToItsDecoding) {
  RealmLink link = ChainOf(3).links[2];
  link.reroot = true;
  // Four different bytes show the order: the number fills bytes 261 to 264 with the highest first,
  // so 261 holds 1 and 264 holds 4. Decoding judges the form alone, so a signer far above the
  // link's generation is accepted here.
  link.signed_by = 0x01020304;
  auto encoded = link.Encode();
  ASSERT_EQ(encoded.size(), 265u);
  EXPECT_EQ(encoded[260], 1);
  EXPECT_EQ(encoded[261], 1);
  EXPECT_EQ(encoded[264], 4);
  base::Result<RealmLink> back = DecodeRealmLink(encoded);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, link);

  std::vector<uint8_t> bad(encoded.begin(), encoded.end());
  // Byte 260 is the reroot flag; a value other than 0 or 1 must be refused, or two encodings could
  // decode to the same link.
  bad[260] = 2;
  std::vector<uint8_t> short_one(encoded.begin(), encoded.end() - 1);
  std::vector<uint8_t> long_one(encoded.begin(), encoded.end());
  long_one.push_back(0);
  for (const auto& b : {bad, short_one, long_one}) {
    base::Result<RealmLink> r = DecodeRealmLink(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ErrNotRealmLink);
  }
}

TEST(RealmVaultSet, PaddedSortedAndOrderFree) {
  const PubKey mark_key = testing::Founding().ID32();
  const base::Key32 pad = base::Key32(testing::Seq<32>(9));
  std::vector<VaultID> nine;
  for (uint8_t i = 0; i < 9; ++i) nine.push_back(testing::Seq<16>(uint8_t(i * 16)));
  struct Case {
    std::string name;
    std::vector<VaultID> vaults;
    // `size` is the padded length of the set and `real` the number of distinct vaults in it. Eight
    // ids fill a set of 8 with no padding; a ninth takes it to 16.
    size_t size;
    size_t real;
  };
  const Case cases[] = {
      {"no vaults", {}, 8, 0},
      {"one id twice", {kRealmVault, kRealmVault}, 8, 1},
      {"eight ids", std::vector<VaultID>(nine.begin(), nine.end() - 1), 8, 8},
      {"nine ids", nine, 16, 9},
  };
  for (const Case& c : cases) {
    std::vector<Hash32> set = RealmVaultSetSeeded(c.vaults, mark_key, pad);
    EXPECT_EQ(set.size(), c.size) << c.name;
    EXPECT_TRUE(std::is_sorted(set.begin(), set.end())) << c.name;
    // On a sorted set, equal entries stand side by side, so this finds any duplicate, padding
    // included.
    EXPECT_EQ(std::adjacent_find(set.begin(), set.end()), set.end()) << c.name;
    std::vector<Hash32> marks;
    for (const VaultID& v : c.vaults) marks.push_back(RealmVaultMark(mark_key, v));
    std::sort(marks.begin(), marks.end());
    // One id given twice yields one mark, so the expected marks are reduced the same way before
    // counting.
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    EXPECT_EQ(marks.size(), c.real) << c.name;
    for (const Hash32& mark : marks) {
      EXPECT_TRUE(std::binary_search(set.begin(), set.end(), mark)) << c.name;
    }
  }
  std::vector<VaultID> reversed(nine.rbegin(), nine.rend());
  EXPECT_EQ(RealmVaultSetSeeded(nine, mark_key, pad), RealmVaultSetSeeded(reversed, mark_key, pad));
  // The vaults and mark key are the same on both sides, so only the padding entries can make these
  // sets differ.
  EXPECT_NE(RealmVaultSetSeeded(nine, mark_key, pad),
            RealmVaultSetSeeded(nine, mark_key, base::Key32(testing::Seq<32>(10))));
}

TEST(RealmChain, FoundingAndGrownChainsVerify) {
  ChainOf founding(1);
  base::Result<RealmChain> chain = VerifyRealmChain(founding.records);
  ASSERT_TRUE(chain.ok()) << chain.error().Text();
  EXPECT_EQ(chain->Head(), founding.links[0]);
  EXPECT_EQ(chain->SignKeyOf(0), testing::Founding().ID32());
  // One link means generation 0 only; asking for the number just past the end gives nothing.
  EXPECT_FALSE(chain->SignKeyOf(1));
  EXPECT_TRUE(chain->Registered(kRealmVault));
  EXPECT_FALSE(chain->Registered(testing::kOtherVault));

  ChainOf grown(4);
  base::Result<RealmChain> four = VerifyRealmChain(grown.records);
  ASSERT_TRUE(four.ok()) << four.error().Text();
  EXPECT_EQ(four->links.size(), 4u);
  EXPECT_EQ(four->sets[3], grown.records[3].vaults);
  EXPECT_EQ(four->SignKeyOf(2), grown.realms[2].SignPub());
  RealmChainPin pin = PinOf(*four);
  EXPECT_EQ(pin.gen, 3u);
  EXPECT_EQ(pin.head, grown.links[3].Hash());
  EXPECT_EQ(pin.signs.size(), 4u);
  EXPECT_EQ(pin.signs[0], testing::Founding().ID32());
  EXPECT_EQ(pin.tag, grown.realms[3].TagKey().pub);
  EXPECT_EQ(pin.owners, grown.realms[3].OwnersBoxKey().pub);

  // Any earlier generation may sign a rerooted link.
  ChainOf rerooted(3);
  // Generation 3 signed by 1 skips generation 2, which only the reroot flag permits; the refusal
  // test below has the same signer without the flag.
  rerooted.Add(1, true);
  EXPECT_TRUE(VerifyRealmChain(rerooted.records).ok());
}

TEST(RealmChain, RefusalsNameTheFirstFailure) {
  // Flipping one bit always changes the byte, whatever it held. Setting a byte, as for `prev`, is
  // enough where the field is otherwise all zero.
  auto set_root = [](RealmLink& l) { l.root[0] ^= 1; };
  auto set_prev = [](RealmLink& l) { l.prev[5] = 1; };
  auto state_gen2 = [](RealmLink& l) { l.gen = 2; };
  auto other_realm = [](RealmLink& l) { l.realm[0] ^= 1; };
  struct Case {
    std::string name;
    std::vector<RealmRecord> records;
    std::string error;
  };
  std::vector<Case> cases = {
      {"no records", {}, "no records"},
      {"generation 0 root is not the list", ChainOf(0).Add(std::nullopt, false, set_root).records,
       "generation 0 is not the realm's own"},
      {"generation 0 with a previous link", ChainOf(0).Add(std::nullopt, false, set_prev).records,
       "generation 0 is not the realm's own"},
      {"record 1 states generation 2", ChainOf(1).Add(0, false, state_gen2).records,
       "record 1 states generation 2"},
      {"generation 1 of another realm", ChainOf(1).Add(0, false, other_realm).records,
       "generation 1 does not continue generation 0"},
      {"generation 2 after another generation 1",
       [] {
         ChainOf a(3);
         // The replacement is a valid generation 1 with another tag, signed by generation 0, so it
         // passes by itself. The failure shows one step later, when generation 2 still names the
         // hash of the original link.
         a.records[1] = ChainOf(1).Add(0, false, [](RealmLink& l) { l.tag[0] ^= 1; }).records[1];
         return a.records;
       }(),
       "generation 2 does not continue generation 1"},
      {"generation 3 signed by 1", ChainOf(3).Add(1, false).records,
       "generation 3 is signed by generation 1"},
      {"generation 3 signed by itself", ChainOf(3).Add(3, true).records,
       "generation 3 is signed by generation 3"},
      {"a changed vault set",
       [] {
         ChainOf a(2);
         // Index 3 exists although only one vault is registered, because the set is padded to 8
         // entries.
         a.records[1].vaults[3][0] ^= 1;
         return a.records;
       }(),
       "generation 1's register set does not match its link"},
      {"a link of 264 bytes",
       [] {
         ChainOf a(1);
         // The link cannot be decoded, so the message can name only the record's position and not
         // a generation.
         a.records[0].link.pop_back();
         return a.records;
       }(),
       "record 0: vsync: not a realm link"},
      {"continuity by the wrong generation",
       [] {
         ChainOf a(3);
         // A genuine signature over the right link, but by generation 0, while the link states
         // generation 1 as its signer.
         Signature by_gen0 = Continue(a.realms[0], a.links[2]);
         a.records[2].cont.assign(by_gen0.begin(), by_gen0.end());
         return a.records;
       }(),
       "generation 2's continuity signature"},
  };
  for (int extra : {-1, 1}) {
    ChainOf a(1);
    // Gives 63 and 65 bytes: the first loses the signature's last byte, the second keeps it whole
    // and gains a zero.
    a.records[0].cont.resize(64 + extra);
    cases.push_back({"cont of " + std::to_string(64 + extra) + " bytes", a.records,
                     "generation 0's continuity signature"});
  }
  for (const Case& c : cases) {
    base::Result<RealmChain> chain = VerifyRealmChain(c.records);
    ASSERT_FALSE(chain.ok()) << c.name;
    EXPECT_TRUE(base::Is(chain.error(), ErrRealmChain)) << c.name;
    // The full text is compared, so a record refused by a different check than intended fails the
    // test too.
    EXPECT_EQ(chain.error().Text(), "vsync: the realm's chain does not verify: " + c.error)
        << c.name;
  }
}

TEST(RealmChainPin, Extends) {
  ChainOf pinned_chain(3);
  RealmChainPin pin = PinOf(*VerifyRealmChain(pinned_chain.records));
  auto verified = [](const ChainOf& c) { return *VerifyRealmChain(c.records); };
  RealmChainPin wrong_sign = pin;
  // The pin is altered, not the chain, so the head hash still matches and only the comparison of
  // signing keys can refuse.
  wrong_sign.signs[1][0] ^= 1;
  RealmChainPin too_many = pin;
  // Six keys against the five links of ChainOf(5): the count must be refused before the loop would
  // index past the last link.
  too_many.signs.resize(6);
  ChainOf other_gen2(2);
  // Generation 2 gets another owners key and two ordinary generations follow. The chain verifies
  // by itself, yet its link at the pinned generation has another hash.
  other_gen2.Add(std::nullopt, false, [](RealmLink& l) { l.owners[0] ^= 1; }).Add().Add();
  struct Case {
    std::string name;
    const RealmChainPin& pin;
    RealmChain chain;
    bool extends;
  };
  const Case cases[] = {
      {"the same chain", pin, verified(pinned_chain), true},
      {"grown to generation 4", pin, verified(ChainOf(5)), true},
      {"another generation 2 link", pin, verified(other_gen2), false},
      {"another generation 1 signing key", wrong_sign, verified(ChainOf(5)), false},
      {"more pinned keys than links", too_many, verified(ChainOf(5)), false},
      {"only 2 links", pin, verified(ChainOf(2)), false},
      {"rerooted at 4 by generation 1", pin, verified(ChainOf(4).Add(1, true)), false},
      {"rerooted at 4 by generation 2", pin, verified(ChainOf(4).Add(2, true)), true},
      {"rerooted at 4 by generation 3", pin, verified(ChainOf(4).Add(3, true)), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pin.Extends(c.chain), c.extends) << c.name;
}

TEST(RealmRecord, JsonRoundTrip) {
  RealmRecord record = ChainOf(1).records[0];
  std::string json = EncodeRealmRecord(record);
  EXPECT_EQ(json.rfind("{\"link\":\"", 0), 0u) << json;
  EXPECT_NE(json.find("\"vaults\":[["), std::string::npos) << json;
  base::Result<RealmRecord> back = DecodeRealmRecord(json);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, record);
  EXPECT_EQ(EncodeRealmRecord({}), R"({"link":null,"cont":null,"vaults":null})");
  // Absent fields read as empty and an unknown key is skipped.
  EXPECT_EQ(*DecodeRealmRecord(R"({"link":null,"other":1})"), RealmRecord{});
  for (const char* bad :
       {"[]", R"({"link":"***"})", R"({"vaults":[[1,2]]})",
        R"({"vaults":[[256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]]})",
        R"({"cont":5})", "{"}) {
    base::Result<RealmRecord> r = DecodeRealmRecord(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), ErrNotRealmRecord) << bad;
  }
}

// Records read as the writer writes them and as any other JSON of the same content give the same
// record; what the general reader refuses stays refused.
TEST(RealmRecord, TheWritersFormReadsAsAnyOther) {
  RealmRecord record = ChainOf(1).records[0];
  const std::string json = EncodeRealmRecord(record);
  std::string spaced = json;
  // Puts a space after every comma; `at + 2` steps over the comma and the new space. Base64
  // contains no commas, so the payloads stay as they were.
  for (size_t at = spaced.find(','); at != std::string::npos; at = spaced.find(',', at + 2)) {
    spaced.insert(at + 1, " ");
  }
  // Moves "link" to the end. The 7 skips `"cont":`, the final brace becomes a comma, and the link
  // member is copied without its opening brace before a new one closes the object.
  std::string reordered = R"({"cont":)" + json.substr(json.find("\"cont\":") + 7);
  reordered.back() = ',';
  reordered += json.substr(1, json.find(",\"cont\"") - 1) + "}";
  for (const std::string& text :
       {json, spaced, reordered, json.substr(0, json.size() - 1) + " }"}) {
    base::Result<RealmRecord> back = DecodeRealmRecord(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, record) << text;
  }
  // The quick reader takes no empty array, so this result comes from the general one and must
  // equal the null form.
  EXPECT_EQ(*DecodeRealmRecord(R"({"link":null,"cont":null,"vaults":[]})"), RealmRecord{});
  const std::string first_mark = "[" + std::to_string(record.vaults[0][0]);
  auto with = [&](const std::string& mark) {
    std::string bad = json;
    // Replaces only the first number of the first mark. "[1,2" therefore makes that mark 33
    // numbers long, while the other replacements keep the count and spoil the number itself.
    bad.replace(bad.find(first_mark), first_mark.size(), mark);
    return bad;
  };
  for (const std::string& bad : {with("[01"), with("[256"), with("[1.0"), with("[-1"), with("[1,2"),
                                 json.substr(0, json.size() - 1), json + " x",
                                 std::string(R"({"link":"AA\u0041","cont":null,"vaults":null})")}) {
    base::Result<RealmRecord> r = DecodeRealmRecord(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

}  // namespace
}  // namespace tavry::vsync
