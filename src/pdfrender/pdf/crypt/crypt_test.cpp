/*
 * Checks the ciphers against fixed answers and hand-built blocks, then opens handlers from
 * dictionaries built in memory. Small helpers turn hex literals into bytes and entry lists into
 * dictionaries, which reach Handler::New as raw pointers while a shared_ptr on the test's side
 * keeps them alive for the call. The handler tests cover refusals that need no password, then one
 * AES-128 dictionary, then AES-256 ones with several spellings of a password. Refusals are
 * compared by their text, a wrong password by ErrPassword itself.
 */
#include "pdfrender/pdf/crypt/crypt.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace tavry::pdfrender::crypt {
namespace {

using obj::Object;

std::string Hex(std::string_view s) { return base::Hex(base::Bytes(s)); }

// REQUIRES: well-formed hex, since the result of FromHex is dereferenced without a look at its
// error.
std::string Unhex(std::string_view h) {
  std::vector<uint8_t> b = *base::FromHex(h);
  return std::string(b.begin(), b.end());
}

// Fixed answers, not round trips: RC4 is its own inverse, so a wrong key schedule would still
// bring the plaintext back.
TEST(CryptPrimitivesTest, KnownVectors) {
  EXPECT_EQ(Hex(internal::Rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(internal::Rc4("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
  EXPECT_EQ(Hex(internal::Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CryptPrimitivesTest, AesBlocksAndPadding) {
  const std::string key(16, 'k'), iv(16, 'i');
  // Puts the IV in front, where AesCbcDecrypt looks for it. AesCbc adds no padding, so `plain`
  // must be whole blocks and each case chooses its own final byte.
  auto encrypt = [&](std::string plain) { return iv + internal::AesCbc(key, iv, plain, true); };
  const std::string block = "0123456789abcde\x01";  // one block ending in a padding byte of 1
  struct Case {
    std::string name, data, want;
  } cases[] = {
      {"under one block", std::string(15, 'x'), ""},
      {"only the IV", iv, ""},
      {"IV and a partial block", iv + std::string(15, 'x'), ""},
      {"one block, padding 1", encrypt(block), block.substr(0, 15)},
      {"a trailing partial block is dropped", encrypt(block) + "x", block.substr(0, 15)},
      {"final byte 0 keeps the block", encrypt(std::string(15, 'a') + '\0'),
       std::string(15, 'a') + '\0'},
      {"final byte 17 keeps the block", encrypt(std::string(15, 'a') + '\x11'),
       std::string(15, 'a') + '\x11'},
      {"a whole padding block", encrypt(std::string(16, 'a') + std::string(16, '\x10')),
       std::string(16, 'a')},
  };
  // The case with a trailing "x" has 33 bytes: 16 of IV, then 17 cut to 16, whose final 1 leaves
  // 15. In the last case the final byte is 16, so the whole second block goes and the first stays.
  for (const Case& c : cases) EXPECT_EQ(internal::AesCbcDecrypt(key, c.data), c.want) << c.name;
  // A 5-byte key has to be turned away before AesCbc, which would take it for a 32-byte one.
  EXPECT_EQ(internal::AesCbcDecrypt(std::string(5, 'k'), encrypt(block)), "");
}

std::shared_ptr<obj::Dict> Dict(std::initializer_list<std::pair<const char*, Object>> entries) {
  auto d = std::make_shared<obj::Dict>();
  for (const auto& [k, v] : entries) d->Set(k, v);
  return d;
}

// Wraps a dictionary as an object so that it can be a value in another one, as /CF needs: it maps
// filter names to dictionaries.
Object Filter(std::initializer_list<std::pair<const char*, Object>> entries) {
  return Object::DictOf(Dict(entries));
}

// The rules of New that come before any password is tried.
TEST(HandlerTest, UnsupportedAndIdentityHandlers) {
  // Each dictionary holds little more than its case needs, which also pins the order of the
  // checks: "R 7" has no /O or /U, so the revision must be refused before those are read. The
  // identity case carries /R 99 and still opens, so with nothing to decrypt the revision must not
  // matter.
  struct Case {
    std::string name;
    std::shared_ptr<obj::Dict> dict;
    std::string error;  // empty: a handler
  } cases[] = {
      {"no filter", Dict({}), "crypt: unsupported security handler: /Filter /"},
      {"another filter", Dict({{"Filter", Object::Name("Adobe.PubSec")}}),
       "crypt: unsupported security handler: /Filter /Adobe.PubSec"},
      {"V 3", Dict({{"Filter", Object::Name("Standard")}, {"V", Object::Int(3)}}),
       "crypt: unsupported security handler: /V 3"},
      {"V 2 with 256 bits",
       Dict({{"Filter", Object::Name("Standard")},
             {"V", Object::Int(2)},
             {"Length", Object::Int(256)}}),
       "crypt: unsupported security handler: 256-bit RC4 key"},
      {"R 7",
       Dict({{"Filter", Object::Name("Standard")}, {"V", Object::Int(2)}, {"R", Object::Int(7)}}),
       "crypt: unsupported security handler: /R 7"},
      {"V 4, filter missing",
       Dict({{"Filter", Object::Name("Standard")},
             {"V", Object::Int(4)},
             {"StmF", Object::Name("StdCF")}}),
       "crypt: unsupported security handler: crypt filter \"StdCF\" missing"},
      {"V 4, unknown CFM",
       Dict({{"Filter", Object::Name("Standard")},
             {"V", Object::Int(4)},
             {"StmF", Object::Name("StdCF")},
             {"CF", Filter({{"StdCF", Filter({{"CFM", Object::Name("AESV9")}})}})}}),
       "crypt: unsupported security handler: CFM /AESV9"},
      {"V 4, identity filters need no password",
       Dict({{"Filter", Object::Name("Standard")},
             {"V", Object::Int(4)},
             {"R", Object::Int(99)},
             {"StmF", Object::Name("Identity")},
             {"StrF", Object::Name("NoCFM")},
             {"CF", Filter({{"NoCFM", Filter({})}})}}),
       ""},
      {"R 6 with short /U",
       Dict({{"Filter", Object::Name("Standard")},
             {"V", Object::Int(5)},
             {"R", Object::Int(6)},
             {"StmF", Object::Name("StdCF")},
             {"CF", Filter({{"StdCF", Filter({{"CFM", Object::Name("AESV3")}})}})}}),
       "crypt: /U or /O too short for AES-256"},
  };
  for (const Case& c : cases) {
    // No resolver is passed, as all entries are direct objects.
    base::Result<std::shared_ptr<const Handler>> h = Handler::New(c.dict.get(), "id", "");
    if (c.error.empty()) {
      ASSERT_TRUE(h.ok()) << c.name << ": " << h.error().Text();
      // Nothing was derived from a password, so the key is empty and strings pass through
      // unchanged.
      EXPECT_TRUE((*h)->key().empty());
      EXPECT_EQ((*h)->String({1, 0}, "abc"), "abc");
      continue;
    }
    ASSERT_FALSE(h.ok()) << c.name;
    EXPECT_EQ(h.error().Text(), c.error) << c.name;
    // Derived from the expected text: the short /U message lacks the prefix, so that error must
    // not count as ErrUnsupported, while the others must wrap it.
    const bool unsupported = c.error.starts_with(ErrUnsupported.Text());
    EXPECT_EQ(base::Is(h.error(), ErrUnsupported), unsupported) << c.name;
  }
}

// qpdf's V4-aes fixture: AES-128, an empty user password.
std::shared_ptr<obj::Dict> AesV4(bool encrypt_metadata) {
  // The outer /Length counts bits and the one inside StdCF bytes, so 128 and 16 name the same key
  // size. /O, /P and the file's first ID are hashed into the key: changing one of them alone makes
  // the empty password fail.
  auto d = Dict(
      {{"Filter", Object::Name("Standard")},
       {"V", Object::Int(4)},
       {"R", Object::Int(4)},
       {"Length", Object::Int(128)},
       {"P", Object::Int(-4)},
       {"StmF", Object::Name("StdCF")},
       {"StrF", Object::Name("StdCF")},
       {"CF",
        Filter({{"StdCF", Filter({{"CFM", Object::Name("AESV2")}, {"Length", Object::Int(16)}})}})},
       {"O",
        Object::String(Unhex("36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b"))},
       {"U", Object::String(
                 Unhex("32c27288b9ec6a4fab94e6188828595c0122456a91bae5134273a6db134c87c4"))}});
  // Metadata counts as encrypted when the entry is absent, so the true form leaves it out and
  // tests that default.
  if (!encrypt_metadata) d->Set("EncryptMetadata", Object::Bool(false));
  return d;
}

TEST(HandlerTest, PasswordsMetadataAndNesting) {
  // This ID belongs to the fixture; with another one the key would not match /U.
  const std::string id = Unhex("66d36a30a97e0f16f39955c6221e0c2a");
  base::Result<std::shared_ptr<const Handler>> h = Handler::New(AesV4(true).get(), id, "");
  ASSERT_TRUE(h.ok()) << h.error().Text();
  EXPECT_EQ((*h)->key().size(), 16u);
  EXPECT_EQ((*h)->stm_method(), Method::kAES128);
  // The same dictionary with /EncryptMetadata false hashes four more bytes: no key matches.
  base::Result<std::shared_ptr<const Handler>> clear = Handler::New(AesV4(false).get(), id, "");
  ASSERT_FALSE(clear.ok());
  EXPECT_EQ(clear.error(), ErrPassword);
  // The word is tried as the user and as the owner password, and both must fail.
  EXPECT_EQ(Handler::New(AesV4(true).get(), id, "wrong").error(), ErrPassword);

  // Built directly, without New, so no password is needed. RC4 takes data of any length and
  // changes it, which lets the checks below tell decrypted from untouched; AES would return
  // nothing for four bytes.
  Handler plain_meta("0123456789abcdef", Method::kRC4, Method::kRC4, false);
  EXPECT_EQ(plain_meta.Stream({3, 0}, "meta", true), "meta");
  EXPECT_NE(plain_meta.Stream({3, 0}, "data", false), "data");

  // A string 64 levels down is decrypted, one 65 levels down is not.
  auto nest = [](int depth) {
    // nest(0) is the bare string and each turn adds one array around it, so nest(64) puts it
    // exactly at kMaxWalkDepth.
    Object o = Object::String("secret");
    for (int i = 0; i < depth; i++) o = Object::ArrayOf({o});
    return o;
  };
  auto innermost = [](Object o) {
    while (o.kind() == obj::Kind::kArray) o = o.Array().first[0];
    return std::string(o.Str().first);
  };
  // The limit is inclusive. "Decrypting" clear text garbles it, so a changed string shows that the
  // walk reached it.
  EXPECT_NE(innermost(plain_meta.Object({3, 0}, nest(64))), "secret");
  EXPECT_EQ(innermost(plain_meta.Object({3, 0}, nest(65))), "secret");
}

// AES-256 dictionaries made by qpdf 11 (which hashes the password as typed), owner password "o",
// and the user password each test names.
std::shared_ptr<obj::Dict> AesR6(const std::string& o, const std::string& oe, const std::string& u,
                                 const std::string& ue) {
  // /O and /U are 48 bytes each: a 32-byte hash, then two 8-byte salts, one for checking the
  // password and one for unwrapping the key. /OE and /UE hold the 32-byte file key, encrypted
  // under the owner and the user password.
  return Dict({{"Filter", Object::Name("Standard")},
               {"V", Object::Int(5)},
               {"R", Object::Int(6)},
               {"Length", Object::Int(256)},
               {"P", Object::Int(-4)},
               {"StmF", Object::Name("StdCF")},
               {"StrF", Object::Name("StdCF")},
               {"CF", Filter({{"StdCF", Filter({{"CFM", Object::Name("AESV3")}})}})},
               {"O", Object::String(Unhex(o))},
               {"OE", Object::String(Unhex(oe))},
               {"U", Object::String(Unhex(u))},
               {"UE", Object::String(Unhex(ue))}});
}

TEST(HandlerTest, AesPasswordsArePreparedAsSaslPrepAsks) {
  // The user password "file".
  auto plain = AesR6(
      "8d6d28e66760ee0110cc6f7b98574d31222a64c68ad9d8a89c1bb51a90b7ef1ce164a0a608a768b0f986b5b472"
      "d7c183",
      "5627eebe19c20908a787106c6191654628cf70b781c5956bd33277e723a3a936",
      "4ab5552ca9a503ceca683bce30dab0469e21af58b08a6f5fbca33d8f62e6b55f5bded184146d2a1ebc84cb4f16"
      "4a87a1",
      "7d360bd3b7432dc41441d34ccb64be0fb0aeb72e1e99ccc9f00af1691dc7a487");
  // The user password "\uFB01le" (the fi ligature), hashed as it stands.
  auto unprepared = AesR6(
      "34f1d65f7edf00d46a417caeaa848ffa1a29d8ce32344593270371754f402a5750e382fedf2137ca26414e0880"
      "7f72c8",
      "b201bfbdb78936187a060899b22ebba11dfc4e71713822f464b03ca825837d73",
      "ceec7d993d5da1b01941cc75b87a76cc06a4f1826c6449e17693ade1ce1876dbdf923a2a7121be0c349a6084e9"
      "064eb9",
      "d6b73ecfb21817f073e8a57a0ef25a9a164c0581b5095bb19b98c09735bd018e");
  // The ligature password opens both files, so New has to try the prepared form and the bytes as
  // typed. "file" cannot open the second one, since preparing turns the ligature into letters and
  // never the reverse.
  struct Case {
    const char* name;
    std::shared_ptr<obj::Dict> dict;
    std::string password;
    bool opens;
  } cases[] = {
      {"as given", plain, "file", true},
      {"a ligature folds to its letters", plain, "\uFB01le", true},
      {"a soft hyphen maps to nothing", plain, "fi\u00ADle", true},
      {"a wide letter folds", plain, "\uFF46ile", true},
      {"the owner password", plain, "o", true},
      {"another word", plain, "flie", false},
      {"not UTF-8 is taken as bytes", plain, "fi\xFFle", false},
      {"a file hashed without preparing", unprepared, "\uFB01le", true},
      {"... does not open with the prepared form", unprepared, "file", false},
  };
  for (const Case& c : cases) {
    // The ID can be empty because revision 6 does not hash it into the key.
    base::Result<std::shared_ptr<const Handler>> h = Handler::New(c.dict.get(), "", c.password);
    EXPECT_EQ(h.ok(), c.opens) << c.name;
    if (!c.opens) {
      // Bytes that are not UTF-8 must also end in ErrPassword, not in an error of their own.
      EXPECT_EQ(h.error(), ErrPassword) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender::crypt
