/*
 * Tests the stored form of both key files: round trips, omitted fields, refused input and the
 * sealing of device keys. The keyring tests need only sample records and literal JSON. The device
 * tests share a fixture, because sealing depends on a process-wide key and salt that each test
 * must find cleared. Two of them damage stored text on purpose, by chosen edits and by single-bit
 * flips, and expect a refusal or unchanged keys.
 */
#include "vsync/keys/keyring_file.h"

#include <gtest/gtest.h>

#include "atrest/atrest.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

using namespace testing;

KeyringFile SampleFile() {
  KeyringFile f;
  f.version = 1;
  f.vault_id = kVault;
  // The second device has no sealed bytes, which makes the writer produce a null.
  f.devices = {{kDevice, Seq<32>(1), std::vector<uint8_t>(80, 7)}, {Seq<16>(9), Seq<32>(2), {}}};
  RecoveryWrap r;
  r.salt = Seq<16>(3);
  r.nonce.assign(24, 4);
  r.sealed.assign(48, 5);
  f.recovery = r;
  f.home_gen = 3;
  f.buckets_bound = true;
  f.bucket_admin_from = 2;
  f.limited_to = base::Hex(kScope);
  f.realm_claim = {1, 2, 3};
  // The largest value the 16-bit field holds, so the upper limit of the reader is met exactly.
  f.key_gen = 65535;
  f.retiring = {{kDevice, Seq<32>(1), std::vector<uint8_t>(80, 8)}};
  f.store_resealed = true;
  return f;
}

TEST(KeyringFile, RoundTripsEveryField) {
  std::string text = MarshalKeyring(SampleFile());
  auto back = ParseKeyring(text);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // Writing the parsed record again must give the same text, so a field lost or altered in reading
  // shows up here.
  EXPECT_EQ(MarshalKeyring(*back), text);
  EXPECT_NE(text.find("\"sealed\": null"), std::string::npos);
  EXPECT_NE(text.find("\"params\": {\n      \"t\": 3,\n      \"m\": 65536,\n      \"p\": 1,\n"
                      "      \"keyLen\": 32\n    }"),
            std::string::npos);
  // Byte arrays such as the vault id are stored as lists of numbers, not as base64.
  EXPECT_NE(text.find("\"vaultId\": [\n    100,\n    101,"), std::string::npos);
  EXPECT_FALSE(back->Shareable().store_resealed);
  EXPECT_EQ(back->Shareable().key_gen, 65535);
}

TEST(KeyringFile, EmptyMarkersAreLeftOut) {
  KeyringFile f;
  f.version = 1;
  f.vault_id = kVault;
  std::string text = MarshalKeyring(f);
  // The bare names are searched in the whole text, so a key written with a zero or empty value
  // would fail too.
  for (const char* key : {"recovery", "homeOnly", "homeGen", "bucketsBound", "bucketAdminFrom",
                          "limitedTo", "realmClaim", "keyGen", "retiring", "storeResealed"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  EXPECT_NE(text.find("\"devices\": []"), std::string::npos);
}

TEST(KeyringFile, RefusesMalformedFiles) {
  // The cases include a vault id of 3 bytes, one holding 256, which no byte can, and one given as
  // text, as well as a homeGen just above the 16-bit limit.
  const std::string refused[] = {
      "not json",
      "[]",
      R"({"vaultId": [1, 2, 3]})",
      R"({"vaultId": [256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})",
      R"({"vaultId": "AAAA"})",
      R"({"homeGen": 65536})",
      R"({"keyGen": -1})",
      R"({"devices": {}})",
      R"({"devices": [{"sealed": "***"}]})",
      R"({"recovery": 3})",
      R"({"storeResealed": "yes"})",
  };
  for (const std::string& text : refused) EXPECT_FALSE(ParseKeyring(text).ok()) << text;
}

TEST(KeyringFile, CarriesLabels) {
  struct Case {
    std::string text;
    // Empty or missing labels count as none, and a single label in either list is enough. The
    // numeric name gives false because the wrap does not decode.
    bool want;
  } cases[] = {
      {"not json", false},
      {R"({"devices": [{"name": "", "platform": ""}, {}]})", false},
      {R"({"devices": [{"name": "laptop"}]})", true},
      {R"({"devices": [{}], "retiring": [{"platform": "linux"}]})", true},
      {R"({"devices": [{"name": 3}]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyringCarriesLabels(c.text), c.want) << c.text;
}

class DeviceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key and salt belong to the whole process, so they are cleared before the device is made; a
    // test that needs them sets its own.
    atrest::Set(std::nullopt);
    atrest::SetSalt({});
    device_ = *NewDeviceFile();
  }
  // Clears the key again so that it does not reach tests that run later in the same process.
  void TearDown() override { atrest::Set(std::nullopt); }
  DeviceFile device_;
};

TEST_F(DeviceFiles, PlainFileKeepsKeysInTheClear) {
  EXPECT_EQ(device_.version, 1);
  EXPECT_TRUE(device_.SigningKey().has_value());
  std::string text = *MarshalDevice(device_);
  // The fresh record has an empty mode, which is written out as "none".
  EXPECT_NE(text.find("\"protection\": {\n    \"mode\": \"none\"\n  }"), std::string::npos);
  EXPECT_NE(text.find("\"signPriv\""), std::string::npos);
  DeviceFile back = *ParseDevice(text);
  EXPECT_TRUE(back.priv == device_.priv);
  EXPECT_FALSE(back.Locked());
  EXPECT_TRUE(back.CheckProtection().ok());
}

TEST_F(DeviceFiles, SealedAtRestOpensOnlyWithTheKey) {
  // The same record then goes through four states of the process key: none, the right one, none
  // again and a wrong one.
  device_.protection.mode = "keystore";
  auto no_key = MarshalDevice(device_);
  ASSERT_FALSE(no_key.ok());
  EXPECT_TRUE(base::Is(no_key.error(), ErrDeviceProtected));
  EXPECT_EQ(no_key.error().Text(),
            "vsync: device.json is protected and cannot be opened here: writing device.json in "
            "mode \"keystore\"");

  atrest::Set(Key(1));
  std::string text = *MarshalDevice(device_);
  // The name must not appear at all, since the signing key now lies inside the sealed bytes.
  EXPECT_EQ(text.find("signPriv"), std::string::npos);
  EXPECT_NE(text.find("\"sealed\""), std::string::npos);
  EXPECT_TRUE(ParseDevice(text)->priv == device_.priv);

  atrest::Set(std::nullopt);
  // Reading without a key succeeds; the refusal comes only from CheckProtection below.
  DeviceFile locked = *ParseDevice(text);
  EXPECT_TRUE(locked.Locked());
  auto check = locked.CheckProtection();
  ASSERT_FALSE(check.ok());
  // Both the general error and its cause must be found in the chain.
  EXPECT_TRUE(base::Is(check.error(), ErrDeviceProtected));
  EXPECT_TRUE(base::Is(check.error(), atrest::ErrNoKey));

  atrest::Set(Key(2));
  // A wrong key already fails while parsing, unlike a missing one.
  auto wrong = ParseDevice(text);
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(base::Is(wrong.error(), ErrDeviceProtected));
  EXPECT_TRUE(base::Is(wrong.error(), atrest::ErrWrongKey));
}

// One damaged name or key in a device file: it never reads as an open file with keys that do
// not belong together.
TEST_F(DeviceFiles, DamageNeverReadsAsAnOpenFile) {
  std::string plain = *MarshalDevice(device_);
  // The key stays set for the rest of the test, so the sealed cases are really opened and get as
  // far as the comparison of keys.
  atrest::Set(Key(1));
  DeviceFile guarded = device_;
  guarded.protection.mode = "keystore";
  std::string sealed = *MarshalDevice(guarded);
  // Replaces the first match only. A search text that is not found is reported, so a case cannot
  // pass by leaving the file unchanged. Renaming a key has the effect of removing its field,
  // because unknown keys are dropped.
  auto changed = [](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The first byte of pub becomes another byte: a changed digit alone could leave 0..255.
  auto pub_digit = [&](const std::string& text) {
    size_t at = text.find_first_of("0123456789", text.find("\"pub\""));
    size_t end = text.find_first_not_of("0123456789", at);
    std::string out = text;
    return out.replace(at, end - at, text.compare(at, end - at, "0") == 0 ? "1" : "0");
  };
  auto sign_pub_char = [&](const std::string& text) {
    // The 12 skips the text "signPub": " with its quotes, colon and blank, landing on the first
    // base64 character. Swapping it for A, or for B if it was A, keeps the base64 valid but
    // changes the first byte.
    size_t at = text.find("\"signPub\": \"") + 12;
    std::string out = text;
    out[at] = out[at] == 'A' ? 'B' : 'A';
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"protection renamed", changed(sealed, "\"protection\"", "\"protectioo\""),
       "sealed keys in a file without protection"},
      {"mode renamed", changed(sealed, "\"mode\"", "\"modf\""),
       "sealed keys in a file without protection"},
      {"mode set to none", changed(sealed, "\"keystore\"", "\"none\""),
       "sealed keys in a file without protection"},
      {"plain file without its private key", changed(plain, "\"priv\"", "\"prix\""),
       "no private key in a file without protection"},
      {"pub of a plain file", pub_digit(plain), "pub does not match the private key"},
      {"pub of a sealed file", pub_digit(sealed), "pub does not match the private key"},
      {"signPub of a plain file", sign_pub_char(plain), "signPub does not match the signing key"},
      {"signPub of a sealed file", sign_pub_char(sealed), "signPub does not match the signing key"},
      {"signPub of a sealed file renamed", changed(sealed, "\"signPub\"", "\"signPuc\""),
       "signPub is missing beside signPriv"},
      {"signPriv of a plain file renamed", changed(plain, "\"signPriv\"", "\"signPrjv\""),
       "signPriv is missing beside signPub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ParseDevice(c.text);
    ASSERT_FALSE(read.ok());
    // The whole text is compared, so each case must fail for its own reason and not for some other
    // damage.
    EXPECT_EQ(read.error().Text(), "vsync: reading device.json: " + c.error);
  }
  // The unedited texts still parse, which shows that the edits caused the failures above.
  EXPECT_TRUE(ParseDevice(plain).ok());
  EXPECT_TRUE(ParseDevice(sealed).ok());
}

// Every one-bit flip anywhere in a protected device file, opened beside the key file it belongs
// to (an owner's and a member's): refused, or read back with the very keys and id it held.
TEST_F(DeviceFiles, NoFlippedBitOpensWithOtherKeys) {
  // Needed both to seal the text and to open each flipped copy; without it the files would come
  // back locked.
  atrest::Set(Key(1));
  MadeRing owner = *NewVaultIn(nullptr);
  MadeRing member = *MemberReplica(kVault);
  for (const MadeRing* made : {&owner, &member}) {
    SCOPED_TRACE(made->file.home_only ? "member" : "owner");
    DeviceFile want = made->device;
    want.protection.mode = "keystore";
    const std::string text = *MarshalDevice(want);
    // The unflipped file must open with its ring first, or refusals in the loop would prove
    // nothing.
    ASSERT_TRUE(Open(made->file, *ParseDevice(text)).ok());
    int accepted = 0;
    for (size_t i = 0; i < text.size(); i++) {
      for (int bit = 0; bit < 8; bit++) {
        std::string flipped = text;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
        auto read = ParseDevice(flipped);
        // A refusal at either step is fine: some damage is caught in parsing, the rest may be
        // caught when the ring is opened.
        if (!read.ok() || !Open(made->file, *read).ok()) continue;
        // Some flips are harmless: turning a 0 of the outer "priv" into 1 changes nothing, because
        // the value from under the seal replaces it.
        accepted++;
        const DeviceFile& got = *read;
        EXPECT_TRUE(got.device_id == want.device_id && got.pub == want.pub &&
                    got.priv == want.priv && got.sign_pub == want.sign_pub &&
                    got.sign_priv == want.sign_priv && got.protection.mode == "keystore")
            << "byte " << i << " bit " << bit << ": " << flipped.substr(i > 20 ? i - 20 : 0, 40);
      }
    }
    EXPECT_GT(accepted, 0);  // a blank that becomes another blank changes nothing
  }
}

TEST_F(DeviceFiles, PassphraseModeTakesTheProcessSalt) {
  atrest::Set(Key(1));
  atrest::SetSalt(std::vector<uint8_t>(16, 9));
  // The record has no salt of its own, so MarshalDevice takes the one set for the process.
  device_.protection.mode = "passphrase";
  DeviceFile back = *ParseDevice(*MarshalDevice(device_));
  EXPECT_EQ(back.protection.salt, std::vector<uint8_t>(16, 9));
  EXPECT_TRUE(device_.protection.salt.empty());  // the caller's record is not changed
}

TEST_F(DeviceFiles, VersionsAndModesRefusedByTheCheck) {
  struct Case {
    int64_t version;
    std::string mode;
    std::string error;  // empty: accepted
  } cases[] = {
      {0, "", ""},
      {1, "none", ""},
      {2, "none",
       "vsync: device.json is protected and cannot be opened here: device.json is version 2, "
       "this build understands 1"},
      {1, "fingerprint",
       "vsync: device.json is protected and cannot be opened here: mode \"fingerprint\""},
  };
  for (const Case& c : cases) {
    DeviceFile f = device_;
    f.version = c.version;
    f.protection.mode = c.mode;
    auto r = f.CheckProtection();
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.mode;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Text(), c.error);
      EXPECT_TRUE(base::Is(r.error(), ErrDeviceProtected));
    }
  }
  DeviceFile odd = device_;
  odd.protection.mode = "fingerprint";
  // Writing refuses the unknown mode as well, before it asks for a key; none is set here.
  EXPECT_FALSE(MarshalDevice(odd).ok());
}

TEST_F(DeviceFiles, MintOnlyWhenTheSigningPairIsIncomplete) {
  Minted same = *MintDeviceSigning(device_);
  EXPECT_FALSE(same.minted);
  EXPECT_EQ(same.file.sign_pub, device_.sign_pub);
  DeviceFile short_key = device_;
  // Set back to 0 so that the 1 expected below can only come from minting.
  short_key.version = 0;
  // Only the private half is cut short; the public half keeps its valid 32 bytes.
  short_key.sign_priv.resize(32);
  Minted fresh = *MintDeviceSigning(short_key);
  EXPECT_TRUE(fresh.minted);
  EXPECT_EQ(fresh.file.version, 1);
  EXPECT_EQ(fresh.file.sign_priv.size(), 64u);
  // The public key must change too, since an old public half would not belong to the new private
  // one.
  EXPECT_NE(fresh.file.sign_pub, device_.sign_pub);
}

}  // namespace
}  // namespace tavry::vsync
