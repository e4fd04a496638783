#include "vsync/keys/keyring_file.h"

#include <gtest/gtest.h>

#include "atrest/atrest.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;

KeyringFile SampleFile() {
  KeyringFile f;
  f.Version = 1;
  f.VaultID = kVault;
  f.Devices = {{kDevice, Seq<32>(1), std::vector<uint8_t>(80, 7)}, {Seq<16>(9), Seq<32>(2), {}}};
  RecoveryWrap r;
  r.Salt = Seq<16>(3);
  r.Nonce.assign(24, 4);
  r.Sealed.assign(48, 5);
  f.Recovery = r;
  f.HomeGen = 3;
  f.BucketsBound = true;
  f.BucketAdminFrom = 2;
  f.LimitedTo = base::Hex(kScope);
  f.RealmClaim = {1, 2, 3};
  f.KeyGen = 65535;
  f.Retiring = {{kDevice, Seq<32>(1), std::vector<uint8_t>(80, 8)}};
  f.StoreResealed = true;
  return f;
}

TEST(KeyringFile, RoundTripsEveryField) {
  std::string text = MarshalKeyring(SampleFile());
  auto back = ParseKeyring(text);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(MarshalKeyring(*back), text);
  EXPECT_NE(text.find("\"sealed\": null"), std::string::npos);
  EXPECT_NE(text.find("\"params\": {\n      \"t\": 3,\n      \"m\": 65536,\n      \"p\": 1,\n"
                      "      \"keyLen\": 32\n    }"),
            std::string::npos);
  EXPECT_NE(text.find("\"vaultId\": [\n    100,\n    101,"), std::string::npos);
  EXPECT_FALSE(back->Shareable().StoreResealed);
  EXPECT_EQ(back->Shareable().KeyGen, 65535);
}

TEST(KeyringFile, EmptyMarkersAreLeftOut) {
  KeyringFile f;
  f.Version = 1;
  f.VaultID = kVault;
  std::string text = MarshalKeyring(f);
  for (const char* key : {"recovery", "homeOnly", "homeGen", "bucketsBound", "bucketAdminFrom",
                          "limitedTo", "realmClaim", "keyGen", "retiring", "storeResealed"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  EXPECT_NE(text.find("\"devices\": []"), std::string::npos);
}

TEST(KeyringFile, RefusesMalformedFiles) {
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
    atrest::Set(std::nullopt);
    atrest::SetSalt({});
    device_ = *NewDeviceFile();
  }
  void TearDown() override { atrest::Set(std::nullopt); }
  DeviceFile device_;
};

TEST_F(DeviceFiles, PlainFileKeepsKeysInTheClear) {
  EXPECT_EQ(device_.Version, 1);
  EXPECT_TRUE(device_.SigningKey().has_value());
  std::string text = *MarshalDevice(device_);
  EXPECT_NE(text.find("\"protection\": {\n    \"mode\": \"none\"\n  }"), std::string::npos);
  EXPECT_NE(text.find("\"signPriv\""), std::string::npos);
  DeviceFile back = *ParseDevice(text);
  EXPECT_TRUE(back.Priv == device_.Priv);
  EXPECT_FALSE(back.Locked());
  EXPECT_TRUE(back.checkProtection().ok());
}

TEST_F(DeviceFiles, SealedAtRestOpensOnlyWithTheKey) {
  device_.Protection.Mode = "keystore";
  auto no_key = MarshalDevice(device_);
  ASSERT_FALSE(no_key.ok());
  EXPECT_TRUE(base::Is(no_key.error(), ErrDeviceProtected));
  EXPECT_EQ(no_key.error().Text(),
            "vsync: device.json is protected and cannot be opened here: writing device.json in "
            "mode \"keystore\"");

  atrest::Set(Key(1));
  std::string text = *MarshalDevice(device_);
  EXPECT_EQ(text.find("signPriv"), std::string::npos);
  EXPECT_NE(text.find("\"sealed\""), std::string::npos);
  EXPECT_TRUE(ParseDevice(text)->Priv == device_.Priv);

  atrest::Set(std::nullopt);
  DeviceFile locked = *ParseDevice(text);
  EXPECT_TRUE(locked.Locked());
  auto check = locked.checkProtection();
  ASSERT_FALSE(check.ok());
  EXPECT_TRUE(base::Is(check.error(), ErrDeviceProtected));
  EXPECT_TRUE(base::Is(check.error(), atrest::ErrNoKey));

  atrest::Set(Key(2));
  auto wrong = ParseDevice(text);
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(base::Is(wrong.error(), ErrDeviceProtected));
  EXPECT_TRUE(base::Is(wrong.error(), atrest::ErrWrongKey));
}

TEST_F(DeviceFiles, PassphraseModeTakesTheProcessSalt) {
  atrest::Set(Key(1));
  atrest::SetSalt(std::vector<uint8_t>(16, 9));
  device_.Protection.Mode = "passphrase";
  DeviceFile back = *ParseDevice(*MarshalDevice(device_));
  EXPECT_EQ(back.Protection.Salt, std::vector<uint8_t>(16, 9));
  EXPECT_TRUE(device_.Protection.Salt.empty());  // the caller's record is not changed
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
    f.Version = c.version;
    f.Protection.Mode = c.mode;
    auto r = f.checkProtection();
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.mode;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Text(), c.error);
      EXPECT_TRUE(base::Is(r.error(), ErrDeviceProtected));
    }
  }
  DeviceFile odd = device_;
  odd.Protection.Mode = "fingerprint";
  EXPECT_FALSE(MarshalDevice(odd).ok());
}

TEST_F(DeviceFiles, MintOnlyWhenTheSigningPairIsIncomplete) {
  Minted same = *MintDeviceSigning(device_);
  EXPECT_FALSE(same.minted);
  EXPECT_EQ(same.file.SignPub, device_.SignPub);
  DeviceFile short_key = device_;
  short_key.Version = 0;
  short_key.SignPriv.resize(32);
  Minted fresh = *MintDeviceSigning(short_key);
  EXPECT_TRUE(fresh.minted);
  EXPECT_EQ(fresh.file.Version, 1);
  EXPECT_EQ(fresh.file.SignPriv.size(), 64u);
  EXPECT_NE(fresh.file.SignPub, device_.SignPub);
}

}  // namespace
}  // namespace tavry::vsync
