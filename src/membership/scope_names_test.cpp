/*
 * Checks name resolution against real signed records, the character and length rules for names,
 * and the cache that keeps resolved names. Resolution is a table of cases: each one gets a fresh
 * Scope, its setup writes members and names into the two documents, and the name read back from
 * them is compared with the expected value and its claimed flag.
 */
#include "membership/scope_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "membership/name_cache.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/profiles.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::membership {
namespace {

using notedoc::Doc;
using notedoc::Member;
using notedoc::testing::Cast;

const std::string kLink = "bGlua2xpbmtsaW5rbGluaw";  // 22 characters, as a link id is written
// Serves as a bare person id in one case and as a member with its own link in another.
const std::string kPerson = "e0000000000000000000000000000005";
const std::string kJoiner = "d0000000000000000000000000000004";
const std::string kSecondKey = "d0000000000000000000000000000006";

// A scope of the cast, its profiles document, and the names read from both.
struct Scope {
  // Declared first because the initializer of `manifest` reads it.
  Cast cast;
  Doc manifest = cast.Manifest();
  Doc profiles = Doc::New();

  void Given(const notedoc::testing::Person& by, const std::string& subject,
             const std::string& name, int64_t at = 5000) {
    // A failed assertion leaves only this helper; the case then runs on and may fail again at its
    // expectation.
    ASSERT_TRUE(notedoc::PutGivenField(profiles, cast.GivenBy(by, subject, "name", name, at)).ok());
  }
  void Claimed(const notedoc::testing::Person& p, const std::string& name) {
    ASSERT_TRUE(notedoc::PutSelfField(profiles, cast.SelfOf(p, "name", name, 5000)).ok());
  }
  void Add(const Member& m) { ASSERT_TRUE(notedoc::PutMember(manifest, m).ok()); }
  ResolvedName Name(const std::string& subject) const {
    // The empty key makes the document's own founder the start of certification. The members are
    // read again on each call, so changes made by a setup count.
    return ResolveName(&profiles, cast.scope, subject, NamingMembersOf(manifest, {}));
  }
};

TEST(ScopeNamesTest, Resolution) {
  struct Case {
    const char* name;
    std::function<void(Scope&)> setup;
    std::string subject;  // empty: the writer
    ResolvedName want;
  };
  const Case cases[] = {
      {"no name at all", [](Scope&) {}, "", {}},
      {"claimed only", [](Scope& s) { s.Claimed(s.cast.writer, "Ann"); }, "", {"Ann", true}},
      {"vouched over claimed",
       [](Scope& s) {
         s.Claimed(s.cast.writer, "Ann");
         s.Given(s.cast.admin, s.cast.writer.id, "Anna");
       },
       "",
       {"Anna", false}},
      {"giver demoted",
       [](Scope& s) {
         // The claim is there to show the fallback: once the admin ranks as a writer, "Anna" no
         // longer counts and "Ann" comes through.
         s.Claimed(s.cast.writer, "Ann");
         s.Given(s.cast.admin, s.cast.writer.id, "Anna");
         Member demoted = s.cast.Certified(s.cast.admin, s.cast.owner, "writer", 2000);
         s.Add(demoted);
       },
       "",
       {"Ann", true}},
      {"giver removed after naming",
       [](Scope& s) {
         s.Claimed(s.cast.writer, "Ann");
         // Given at 3000, before the removal at 3500, yet the name falls: what counts is whether
         // the giver is a member now, not whether they were one when signing.
         s.Given(s.cast.admin, s.cast.writer.id, "Anna", 3000);
         ASSERT_TRUE(notedoc::RemoveMemberBy(s.manifest, s.cast.admin.id, s.cast.owner.id, 3500,
                                             s.cast.owner.priv())
                         .value());
       },
       "",
       {"Ann", true}},
      {"a writer's name for somebody does not count",
       [](Scope& s) { s.Given(s.cast.writer, s.cast.reader.id, "Boss"); },
       "reader",
       {}},
      {"a claim by somebody who is no member",
       [](Scope& s) { s.Claimed(s.cast.forger, "Eve"); },
       "forger",
       {}},
      {"a name given to a link is the joiner's",
       [](Scope& s) {
         // Nothing is given under kJoiner itself, so the search moves on to the record's via_link
         // and finds "Joan" there.
         s.Add(Member{.id = kJoiner, .role = "writer", .via_link = kLink, .added_at = 100});
         s.Given(s.cast.owner, kLink, "Joan");
       },
       kJoiner,
       {"Joan", false}},
      {"a name given to a person reaches each of their keys",
       [](Scope& s) {
         // kPerson has no member record here; the person field shared by both keys is enough to
         // find "Pat".
         s.Add(Member{.id = kJoiner, .role = "writer", .added_at = 100, .person = kPerson});
         s.Add(Member{.id = kSecondKey, .role = "writer", .added_at = 100, .person = kPerson});
         s.Given(s.cast.admin, kPerson, "Pat");
       },
       kSecondKey,
       {"Pat", false}},
      {"a name given to the person's own link",
       [](Scope& s) {
         // The longest path: kJoiner, then its person kPerson, then the via_link in kPerson's own
         // record, where "Lin" is found.
         s.Add(Member{.id = kPerson, .role = "writer", .via_link = kLink, .added_at = 100});
         s.Add(Member{.id = kJoiner, .role = "writer", .added_at = 100, .person = kPerson});
         s.Given(s.cast.admin, kLink, "Lin");
       },
       kJoiner,
       {"Lin", false}},
      {"a given name with a bidirectional override counts as none",
       [](Scope& s) {
         s.Claimed(s.cast.writer, "Ann");
         // The escape takes exactly four hex digits, so the text after U+202E is "gnp.exe". The
         // vouched name is dropped whole, not cleaned, and the claim takes its place.
         s.Given(s.cast.admin, s.cast.writer.id, "Ann\u202Egnp.exe");
       },
       "",
       {"Ann", true}},
      {"a claimed name with a control character counts as none",
       [](Scope& s) { s.Claimed(s.cast.writer, "Ann\nsays hello"); },
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scope s;
    c.setup(s);
    // The ids exist only once the cast is built, so the table uses the words "reader" and "forger"
    // and they are replaced here.
    std::string subject = c.subject;
    if (subject.empty()) subject = s.cast.writer.id;
    if (subject == "reader") subject = s.cast.reader.id;
    if (subject == "forger") subject = s.cast.forger.id;
    EXPECT_EQ(s.Name(subject), c.want);
  }
}

TEST(ScopeNamesTest, NoProfilesDocumentNoName) {
  Scope s;
  s.Given(s.cast.admin, s.cast.writer.id, "Anna");
  const NamingMembers members = NamingMembersOf(s.manifest, {});
  EXPECT_EQ(ResolveName(nullptr, s.cast.scope, s.cast.writer.id, members), ResolvedName{});
  // An empty record will do, since a null `profiles` returns before the record is looked at.
  EXPECT_EQ(VouchedName(nullptr, s.cast.scope, s.cast.writer.id, members, {}), "");
  EXPECT_EQ(members.givers.size(), 2u);  // owner and admin
}

TEST(ScopeNamesTest, UsableNames) {
  // The limit counts bytes: 256 pass and 257 fail. The name is a std::string with an explicit
  // length of 5 in the zero-byte case, because a plain literal would end at "Ann".
  const struct {
    std::string name;
    bool usable;
  } cases[] = {
      {"Zoë Ågren", true},
      {"山田", true},
      {std::string(kMaxNameBytes, 'a'), true},
      {std::string(kMaxNameBytes + 1, 'a'), false},
      {"Ann\xff", false},
      {"Ann\tB", false},
      {std::string("Ann\0B", 5), false},
      {"Ann\x7f", false},
      {"Ann\u202E", false},
      {"Ann\u2067", false},
      {"Ann\u200F", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsableName(c.name), c.usable) << c.name;
  }
}

// Having no name is an answer worth keeping: Find gives nothing for a subject never asked about,
// while a stored empty name spares the next Get its resolver.
TEST(NameCacheTest, StoresEmptyNamesUntilForgotten) {
  NameCache cache;
  const vsync::ScopeID scope{1};
  int resolved = 0;
  auto empty = [&] {
    ++resolved;
    return ResolvedName{};
  };
  EXPECT_FALSE(cache.Find(scope, "a").has_value());
  EXPECT_EQ(cache.Get(scope, "a", empty), ResolvedName{});
  EXPECT_EQ(cache.Get(scope, "a", empty), ResolvedName{});
  // Two calls to Get, one run of the resolver: the second was answered from the cache.
  EXPECT_EQ(resolved, 1);
  // The same subject in another scope is a separate entry.
  EXPECT_FALSE(cache.Find(vsync::ScopeID{2}, "a").has_value());
  cache.Forget();
  EXPECT_FALSE(cache.Find(scope, "a").has_value());
  // After Forget a new resolver runs, so a name that has appeared since replaces the stored empty
  // one.
  EXPECT_EQ(cache.Get(scope, "a",
                      [] {
                        return ResolvedName{"Ann", true};
                      }),
            (ResolvedName{"Ann", true}));
  EXPECT_EQ(cache.Find(scope, "a"), (ResolvedName{"Ann", true}));
}

}  // namespace
}  // namespace tavry::membership
