/*
 * Checks the modes, the process-wide cells, key derivation, sealing and the store lookup through
 * the public functions. The cells outlast a test: the key and the override store are emptied again
 * at the end of the tests that set them, while the mode and the salt stay as last set. Derivation
 * and sealing take their inputs as arguments, so those tests do not depend on that state.
 */
#include "atrest/atrest.h"

#include <gtest/gtest.h>

namespace tavry::atrest {
namespace {

// The bytes 0 to 31: fixed, so that derived keys can be compared with constants, and all
// different, so that a misplaced byte shows.
base::Key32 Secret() {
  base::Key32 k;
  for (size_t i = 0; i < 32; ++i) k[i] = uint8_t(i);
  return k;
}

TEST(Modes, SetModeKeepsOnlyTheFiveModes) {
  for (std::string_view mode :
       {"none", "device", "keystore", "passphrase", "keystore+passphrase"}) {
    SetMode(mode);
    EXPECT_EQ(Mode(), mode);
    EXPECT_TRUE(Valid(mode));
  }
  // The loop above ends with "keystore+passphrase" stored, so reading "none" after "Keystore"
  // shows that a refused text resets the mode instead of leaving the old one.
  for (std::string_view mode : {"Keystore", "", "fingerprint"}) {
    SetMode(mode);
    EXPECT_EQ(Mode(), "none") << mode;
    EXPECT_FALSE(Valid(mode));
  }
  struct Case {
    std::string_view mode;
    bool keystore, passphrase, presence;
  } cases[] = {{"none", false, false, false},
               {"device", false, false, true},
               {"keystore", true, false, false},
               {"passphrase", false, true, false},
               {"keystore+passphrase", true, true, false},
               {"KEYSTORE", false, false, false}};
  // "device" needs presence but not the key store, although Derive takes a secret for both; a text
  // that is no mode needs nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(NeedsKeystore(c.mode), c.keystore) << c.mode;
    EXPECT_EQ(NeedsPassphrase(c.mode), c.passphrase) << c.mode;
    EXPECT_EQ(NeedsPresence(c.mode), c.presence) << c.mode;
  }
}

TEST(State, SaltAndKeyCellsCopy) {
  Set(std::nullopt);
  EXPECT_FALSE(Key());
  Set(Secret());
  EXPECT_TRUE(*Key() == Secret());
  Set(std::nullopt);
  EXPECT_FALSE(Key());
  std::vector<uint8_t> salt = *NewSalt();
  EXPECT_EQ(salt.size(), 16u);
  SetSalt(salt);
  // Changing the caller's bytes must not reach the stored salt; a cell that only pointed at them
  // would compare equal below.
  salt[0] ^= 1;
  EXPECT_NE(Salt(), salt);
}

TEST(Derive, MissingSecretsFailWithErrNoKey) {
  // Long enough for Argon2, so a failure below comes from a missing input and not from the salt.
  std::vector<uint8_t> salt(16, 5);
  struct Case {
    std::string_view mode;
    bool secret;
    std::string_view pass;
  } cases[] = {{"keystore", false, "pw"},
               {"passphrase", true, ""},
               {"keystore+passphrase", true, ""},
               {"keystore+passphrase", false, "pw"},
               {"device", false, ""},
               {"none", true, "pw"},
               {"fingerprint", true, "pw"}};
  for (const Case& c : cases) {
    auto key = Derive(c.mode, c.secret ? std::optional(Secret()) : std::nullopt, c.pass, salt);
    ASSERT_FALSE(key.ok()) << c.mode;
    EXPECT_TRUE(base::Is(key.error(), ErrNoKey)) << c.mode;
  }
}

TEST(Derive, FixedInputsGiveFixedKeys) {
  // HMAC-SHA256 keyed by the secret over "tavry/at-rest/v1", computed with Python's hmac.
  const std::string keystore = "4269438eec975b2bd669e14e53966d51ffa34f8cc3796fcc02a7100db4147e32";
  std::vector<uint8_t> salt(16, 5);
  EXPECT_EQ(base::Hex(*Derive("keystore", Secret(), "", salt)), keystore);
  // Both modes feed just the secret to the HMAC and the mode's name is not hashed, so the two keys
  // are equal.
  EXPECT_EQ(base::Hex(*Derive("device", Secret(), "", salt)), keystore);
  // The salt matters only to the passphrase step.
  std::vector<uint8_t> other_salt = salt;
  other_salt[15] ^= 1;
  EXPECT_EQ(base::Hex(*Derive("keystore", Secret(), "", other_salt)), keystore);

  base::Key32 pass = *Derive("passphrase", std::nullopt, "correct horse", salt);
  base::Key32 both = *Derive("keystore+passphrase", Secret(), "correct horse", salt);
  // Pinned from the first run: the library passes the RFC 9106 vector (base/crypto_test.cpp).
  EXPECT_EQ(base::Hex(pass), "82924aea9410b29f90831c7f5b926b7b3104898931264f7189fa7737cb5906b8");
  // The combined mode keys the HMAC with the secret followed by the stretched passphrase, so it
  // must match neither single mode.
  EXPECT_FALSE(pass == both);
  EXPECT_NE(base::Hex(both), keystore);
  EXPECT_FALSE(*Derive("passphrase", std::nullopt, "correct horse", other_salt) == pass);
}

TEST(Derive, ShortSaltIsRefusedNotWeakened) {
  // The passphrase is not empty, so the salt's length is what decides.
  auto key = Derive("passphrase", std::nullopt, "pw", {});
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().Text(), "atrest: the passphrase salt is 0 bytes, want at least 8");
}

TEST(Seal, LayoutAndEveryRefusal) {
  base::Key32 key = Secret(), other = Secret();
  other[0] ^= 1;
  auto empty = *Seal("label", {}, key);
  // An empty plaintext still costs 24 bytes of nonce and 16 of tag.
  EXPECT_EQ(empty.size(), 40u);
  auto a = *Seal("label", base::Bytes("hello"), key), b = *Seal("label", base::Bytes("hello"), key);
  // Equal inputs seal differently because each call draws its own nonce.
  EXPECT_NE(a, b);
  auto opened = *Open("label", a, key);
  EXPECT_EQ(std::string(opened.begin(), opened.end()), "hello");
  std::vector<uint8_t> flipped = a;
  // Byte 30 lies past the 24-byte nonce, so this damages the sealed part and not the nonce.
  flipped[30] ^= 0x10;
  struct Case {
    std::string_view name, label;
    std::vector<uint8_t> data;
    const base::Key32* key;
  } cases[] = {{"other label", "labels", a, &key},
               {"other key", "label", a, &other},
               {"23 bytes", "label", {a.begin(), a.begin() + 23}, &key},
               {"flipped bit", "label", flipped, &key}};
  // One label, key or data change per case; 23 bytes is one short of a nonce and stops at the
  // length check.
  for (const Case& c : cases) {
    auto r = Open(c.label, c.data, *c.key);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), ErrWrongKey) << c.name;
  }
}

TEST(Store, OverrideAndAbsence) {
  // With no override the platform store is asked, so this part expects no Secret Service to answer
  // where the test runs.
  SetOverrideStore(nullptr);
  auto none = Store();
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::Is(none.error(), ErrNoKeystore));
  EXPECT_EQ(Presence(), nullptr);

  auto mem = std::make_shared<MemoryKeystore>();
  SetOverrideStore(mem);
  auto store = *Store();
  EXPECT_FALSE(store->Get("vault")->found);
  ASSERT_TRUE(store->Put("vault", Secret()).ok());
  // Storing a name again replaces it without an error, and deleting a missing one below succeeds
  // too.
  ASSERT_TRUE(store->Put("vault", Secret()).ok());
  auto item = *store->Get("vault");
  EXPECT_TRUE(item.found);
  EXPECT_TRUE(item.secret == Secret());
  ASSERT_TRUE(store->Delete("vault").ok());
  ASSERT_TRUE(store->Delete("vault").ok());
  EXPECT_FALSE(store->Get("vault")->found);
  EXPECT_EQ(Presence(), nullptr);  // a memory store keeps nothing behind the person's unlock
  SetOverrideStore(nullptr);
}

}  // namespace
}  // namespace tavry::atrest
