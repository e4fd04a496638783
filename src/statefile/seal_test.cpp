/*
 * Checks sealing and opening with freshly generated key pairs: round trips with the shortest and
 * longest labels, refusals of Open with their exact text, and sealers lacking one or both keys.
 * Damaged files are made from a good one, so the byte positions used follow the layout of 12 magic
 * bytes, one version byte and the box.
 */
#include <gtest/gtest.h>

#include "statefile/statefile.h"

namespace tavry::statefile {
namespace {

// Members initialise in order, so `pair` has to stay above `sealer`, which is made from it.
struct Device {
  base::X25519Pair pair = base::X25519Random();
  Sealer sealer = Sealer::New(pair.pub, pair.priv);
};

std::string Text(const base::SecretBytes& b) { return {b.begin(), b.end()}; }

TEST(Sealer, EmptyContentsUnderEmptyLabel) {
  Device d;
  auto sealed = *d.sealer.Seal("", {});
  // 12 magic + 1 version + 48 that crypto_box_seal adds (a 32-byte key and a 16-byte tag) + 2 for
  // the label length = 63.
  EXPECT_EQ(sealed.size(), 63u);
  EXPECT_TRUE(Sealed(sealed));
  EXPECT_EQ(Text(*d.sealer.Open("", sealed)), "");
}

TEST(Sealer, LabelLengthLimit) {
  Device d;
  // The largest number two bytes hold; one letter more must be refused, not cut.
  std::string label(65535, 'a');
  auto sealed = d.sealer.Seal(label, base::Bytes("x"));
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(Text(*d.sealer.Open(label, *sealed)), "x");
  auto too_long = d.sealer.Seal(label + "a", base::Bytes("x"));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().Text(), "statefile: label too long");
}

// Every way a sealed file can fail to open, with the error it must give.
TEST(Sealer, RefusesDamagedMovedAndForeignFiles) {
  Device d, other;
  const std::vector<uint8_t> good = *d.sealer.Seal("state/index.json", base::Bytes("{\"a\":1}"));
  // Each call changes its own copy, so `good` stays intact for the other cases. The box starts at
  // byte 13 with its 32-byte key, so byte 40 lies in that key, byte 12 is the version, and a cut
  // to 20 leaves 7 bytes of box.
  auto with = [&](auto change) {
    std::vector<uint8_t> data = good;
    change(data);
    return data;
  };
  std::vector<uint8_t> magic_only(kMagic.begin(), kMagic.end());
  struct Case {
    std::string name;
    // Bound in brace initialisation, so the temporary Sealer() of the last case lives as long as
    // the array.
    const Sealer& sealer;
    std::string label;
    std::vector<uint8_t> data;
    base::Error want;
    std::string text;
  } cases[] = {
      {"another file's label", d.sealer, "state/expected.json", good, ErrOtherFile,
       "statefile: sealed state file names another file: \"state/index.json\""},
      {"flipped byte in the box", d.sealer, "state/index.json", with([](auto& v) { v[40] ^= 1; }),
       ErrMalformed, "statefile: malformed sealed state file"},
      {"flipped last byte", d.sealer, "state/index.json", with([](auto& v) { v.back() ^= 0x80; }),
       ErrMalformed, "statefile: malformed sealed state file"},
      {"truncated", d.sealer, "state/index.json", with([](auto& v) { v.resize(v.size() - 1); }),
       ErrMalformed, "statefile: malformed sealed state file"},
      {"truncated into the box key", d.sealer, "state/index.json",
       with([](auto& v) { v.resize(20); }), ErrMalformed, "statefile: malformed sealed state file"},
      {"another device's file", other.sealer, "state/index.json", good, ErrMalformed,
       "statefile: malformed sealed state file"},
      {"version 2", d.sealer, "state/index.json", with([](auto& v) { v[12] = 2; }), ErrMalformed,
       "statefile: malformed sealed state file: version 2"},
      {"magic alone", d.sealer, "state/index.json", magic_only, ErrMalformed,
       "statefile: malformed sealed state file"},
      {"plain file",
       d.sealer,
       "state/index.json",
       {'{', '}'},
       ErrNotSealed,
       "statefile: not sealed"},
      {"no sealer", Sealer(), "state/index.json", good, ErrNoDeviceKey,
       "statefile: sealed, and this device has no key for it"},
  };
  for (const Case& c : cases) {
    auto r = c.sealer.Open(c.label, c.data);
    ASSERT_FALSE(r.ok()) << c.name;
    // Both checks are needed: a wrapped error still matches the one it wraps, yet its text says
    // more.
    EXPECT_TRUE(base::Is(r.error(), c.want)) << c.name;
    EXPECT_EQ(r.error().Text(), c.text) << c.name;
  }
}

TEST(Sealer, LockedPrivateKeyStillSealsButCannotOpen) {
  Device d;
  Sealer locked = Sealer::New(d.pair.pub, base::Key32());
  EXPECT_TRUE(locked.Sealing());
  EXPECT_FALSE(locked.CanOpen());
  auto sealed = *locked.Seal("viewstate.json", base::Bytes("v"));
  auto r = locked.Open("viewstate.json", sealed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ErrNoDeviceKey);
  // Sealing used only the public key, so the sealer that also holds the private key opens the
  // file.
  EXPECT_EQ(Text(*d.sealer.Open("viewstate.json", sealed)), "v");
}

TEST(Sealer, ZeroPublicKeyMeansNoSealer) {
  Sealer none = Sealer::New({}, base::Key32());
  EXPECT_FALSE(none.Sealing());
  EXPECT_FALSE(none.CanOpen());
  auto r = none.Seal("x", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ErrNoDeviceKey);
}

}  // namespace
}  // namespace tavry::statefile
