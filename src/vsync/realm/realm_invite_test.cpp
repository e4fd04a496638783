/*
 * Checks invitation links by round trip, by fixed bytes and by refusal. Invite fills every field
 * and Sparse only the required ones, so both the written and the skipped optional keys are
 * covered. FixedCrypto makes salt and nonce predictable and can count stretches, which lets a
 * sealed code be compared with one computed elsewhere; calls without it use the default
 * SystemLinkCrypto.
 */
#include "vsync/realm/realm_invite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64url.h"
#include "vsync/realm/realm_test_util.h"
#include "vsync/sharelink/link_test_util.h"

namespace tavry::vsync {
namespace {

using testing::FixedCrypto;

// Every field is set, so one lost on the way through a link breaks the equality checks.
RealmInvite Invite() {
  return RealmInvite{.hub = "hub.example.org",
                     .secret = "s3cret-of-the-invitation",
                     .id = "inv-7",
                     .list = testing::Founding().ListID(),
                     .tag_key = testing::Founding().TagKey().pub,
                     .org = "org-1",
                     .box_until = testing::kUntil,
                     .home = {"relay.example.org", 8443},
                     .realm_pub = testing::Founding().ID(),
                     .role = "member",
                     .owner = "Ada"};
}

// Only the required fields.
RealmInvite Sparse() {
  RealmInvite invite;
  invite.hub = "h";
  invite.secret = "s";
  // Bytes 1 to 32: not all zero, as a list id must be, and easy to find in the expected JSON.
  invite.list = testing::Seq<32>(1);
  invite.org = "o";
  return invite;
}

// Sparse() sealed under "right" with salt 0x11.. and nonce 0x22.., rebuilt apart from this code
// from the JSON below with Argon2id and XChaCha20-Poly1305.
constexpr std::string_view kSealedSparseCode =
    "AREREREREREREREREREREREiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiJguNFXmBag7p4TehB8HfKv9CZ0_U_rDxH94Y"
    "mZ3kXsNF4IK4-hz0-sVIOGvPOHukYe4Ip9AsrkK5Ewd96mSaY4YwtCL6uxIcMvdwHdlBuacHBGmekHo9UfX7CcPVJe"
    "eHDaWseV-3r2z-zbDG2UG3023xQ5zoQhHb4pmM6NCrC9Dh3koEpXyr3EFG-davBD5tvpqUhfCs-vcbqzROdlvHySGk"
    "1hJozdZ6eIKV0WuWLjKPC3hMcetwWf0EJcb2cCRSOuEZjNtpY6ObYNjn94YuUloX_Tw78QGgRvL9_8HsDRMlihXGsw"
    "SJmccyGBtQU-kIasgHN4kR4zucp9nf97snK0hLA";

// Without a "#", rfind gives npos, npos + 1 wraps to 0 and the whole text comes back.
std::string CodeOf(const std::string& link) { return link.substr(link.rfind('#') + 1); }

void ExpectError(const base::Result<RealmInvite>& got, const base::Error& want) {
  // ASSERT_FALSE leaves this helper at once, so error() is not asked of a result that succeeded;
  // the calling test runs on.
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), want) << got.error().Text();
}

TEST(RealmInvite, PlainLinksOpenFromEveryFormOfTheirText) {
  const RealmInvite sparse = Sparse();
  for (const RealmInvite& invite : {Invite(), sparse}) {
    std::string link = *invite.Link("", "");
    ASSERT_TRUE(link.starts_with("tavry://realm#"));
    const std::string code = CodeOf(link);
    EXPECT_EQ(code.find('='), std::string::npos);
    // A plain code depends on the invitation alone, so both link forms must carry the same one.
    std::string https = *invite.Link("example.org:8443", "");
    EXPECT_EQ(https, "https://example.org:8443/x/realm#" + code);
    for (const std::string& text :
         {link, code, " \t" + code + "\n ", "see #here and #there#" + code, https}) {
      SCOPED_TRACE(text);
      auto opened = OpenRealmInvite(text, "");
      ASSERT_TRUE(opened.ok()) << opened.error().Text();
      EXPECT_EQ(*opened, invite);
      EXPECT_EQ(*OpenRealmInvite(text, "ignored"), invite) << "a plain code ignores a password";
    }
  }
  // The exact text matters because the sealed vector above encrypts these same bytes: a reordered
  // or extra key would change it.
  auto json = base::FromBase64Url(CodeOf(*sparse.Link("", "")));
  EXPECT_EQ(std::string(json->begin(), json->end()),
            R"({"hub":"h","secret":"s","id":"","list":[)" +
                std::string("1,2,3,4,5,6,7,8,9,10,11,"
                            "12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32") +
                R"(],"tagKey":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
                R"("org":"o","home":{"addr":""},"role":""})");
}

TEST(RealmInvite, SealedCodesOpenOnlyUnderTheirPassword) {
  int stretches = 0;
  auto crypto = FixedCrypto(&stretches);
  std::string link = *Invite().Link("example.org", "right", crypto);
  std::vector<uint8_t> raw = *base::FromBase64Url(CodeOf(link));
  ASSERT_EQ(raw[0], 1);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 1, raw.begin() + 17),
            std::vector<uint8_t>(16, 0x11));
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 17, raw.begin() + 41),
            std::vector<uint8_t>(24, 0x22));
  // Sealed with the fixed source but opened with the default one, which works because salt and
  // nonce travel in the code.
  EXPECT_EQ(*OpenRealmInvite(link, "right"), Invite());
  EXPECT_EQ(*Sparse().Link("", "right", FixedCrypto()),
            "tavry://realm#" + std::string(kSealedSparseCode));
  EXPECT_EQ(*OpenRealmInvite(kSealedSparseCode, "right"), Sparse());

  auto changed = raw;
  // One flipped bit gives the same error as a wrong password, because authentication fails in both
  // cases.
  changed.back() ^= 1;
  // One byte short of the 41-byte head.
  std::string cut40 = base::Base64UrlEncode(std::span(raw).first(40));
  ExpectError(OpenRealmInvite(link, ""), ErrInviteNeedsPassword);
  ExpectError(OpenRealmInvite(link, "wrong"), ErrWrongInvitePassword);
  ExpectError(OpenRealmInvite(base::Base64UrlEncode(changed), "right"), ErrWrongInvitePassword);
  // Sealing the link above already counted as a stretch.
  stretches = 0;
  ExpectError(OpenRealmInvite(cut40, "", crypto), ErrInviteNeedsPassword);
  ExpectError(OpenRealmInvite(cut40, "right", crypto), ErrNotRealmInvite);
  ExpectError(OpenRealmInvite(std::string(kMaxRealmInviteText + 1, 'A'), "right", crypto),
              ErrNotRealmInvite);
  EXPECT_EQ(stretches, 0) << "no key derived for what cannot be an invitation";

  std::string again = *Invite().Link("example.org", "right");
  EXPECT_NE(again, *Invite().Link("example.org", "right")) << "fresh salt and nonce";
  EXPECT_EQ(*OpenRealmInvite(again, "right"), Invite());
}

TEST(RealmInvite, IncompleteInvitationsAreRefused) {
  auto code_of_json = [](std::string_view json) {
    return base::Base64UrlEncode(base::Bytes(json));
  };
  RealmInvite no_org = Invite(), zero_list = Invite(), no_hub = Invite(), no_secret = Invite();
  no_org.org.clear();
  zero_list.list = {};
  no_hub.hub.clear();
  no_secret.secret.clear();
  // The invitation without a secret is sealed, which shows that required fields are checked after
  // unsealing too; the plain codes ignore "pw". The rest cover an empty code, padding, characters
  // outside the URL-safe alphabet, JSON that is not an object, and a list given as a string where
  // the writer puts 32 numbers.
  const std::string texts[] = {
      *no_org.Link("", ""),
      *zero_list.Link("", ""),
      *no_hub.Link("", ""),
      *no_secret.Link("", "pw"),
      "tavry://realm#",
      "tavry://realm#" + CodeOf(*Invite().Link("", "")) + "=",
      "tavry://realm#not+base64/",
      code_of_json("[1]"),
      code_of_json(R"({"hub":"h","secret":"s","org":"o","list":"AAAA"})"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ExpectError(OpenRealmInvite(text, "pw"), ErrNotRealmInvite);
  }
}

TEST(RealmInvite, LinksTakeOnlyBareHosts) {
  // Colons and brackets pass, so ports and IPv6 addresses work.
  for (std::string_view host : {"example.org", "example.org:8443", "[::1]:8443", "10.0.0.1"}) {
    SCOPED_TRACE(host);
    auto link = Invite().Link(host, "");
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(*OpenRealmInvite(*link, ""), Invite());
  }
  // After the URL delimiters and ASCII controls come U+00A0 and U+2028 as Unicode white space,
  // "\xc2\x85" as the UTF-8 of control character U+0085, and "\xff", which is not valid UTF-8.
  for (std::string_view host : {"a/b", "a#b", "a b", "user@host", "a?b", "a\tb", "a\x7f",
                                "a\u00a0b", "a\u2028b", "a\xc2\x85", "a\xff"}) {
    SCOPED_TRACE(host);
    auto link = Invite().Link(host, "pw");
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error(), ErrNotInviteHost);
  }
}

}  // namespace
}  // namespace tavry::vsync
