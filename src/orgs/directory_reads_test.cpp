/*
 * Checks reading and holding through the public functions: the JSON and token of a good CSV
 * reading, the exact text of each refusal, then expiry and eviction. The tests share the
 * process-wide table, so the second one works with read times that stay correct even if entries of
 * the first are still held.
 */
#include "orgs/directory_reads.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.h"
#include "directory/nextcloud.h"

namespace tavry::orgs {
namespace {

std::string Json(const DirectoryRead& read) {
  base::JsonWriter w;
  WriteJson(w, read);
  return w.Finish().value();
}

DirectorySource Csv(std::string text) { return {"csv", std::move(text), "", "", ""}; }

// The one person's id is the only part that varies; the eviction test looks at tokens, not at
// contents.
directory::Snapshot Snap(std::string id) {
  return {"csv", {{std::move(id), "l", "", "N", true}}, {}};
}

TEST(DirectoryReads, SourcesAreReadAndHeldUnderAFreshToken) {
  base::Context ctx;
  auto read = ReadRealmDirectory(ctx, Csv("id,name\nu1,Ann\n"));
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->token.size(), 16u);
  EXPECT_EQ(read->token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(
      Json(*read),
      "{\"token\":\"" + read->token +
          "\",\"provider\":\"csv\",\"people\":[{\"id\":\"u1\",\"login\":\"u1\",\"email\":\"\","
          "\"name\":\"Ann\",\"active\":true}],\"groups\":[]}");
  auto held = HeldDirectoryRead(read->token);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->people.size(), 1u);
  // A pass does not use a token up, and another reading gets a token of its own.
  EXPECT_NE(HeldDirectoryRead(read->token), nullptr);
  EXPECT_NE(ReadRealmDirectory(ctx, Csv("id\nu2\n"))->token, read->token);

  struct Refused {
    DirectorySource source;
    std::string text;
  } refused[] = {
      {{"ldap", "", "", "", ""}, "unknown directory kind: \"ldap\""},
      {Csv("name\nAnn\n"), "invalid directory snapshot: no \"id\" column in the header"},
      {{"nextcloud", "", "http://cloud.example.org", "a", "pw"},
       "nextcloud: the address must begin with https:// (an app password goes with every "
       "request)"},
  };
  for (const Refused& r : refused) {
    auto got = ReadRealmDirectory(ctx, r.source);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_EQ(got.error().Text(), r.text);
  }
  // The wrapped error must still match ErrUnknownDirectoryKind by identity, not only carry its
  // text.
  EXPECT_TRUE(
      base::Is(ReadRealmDirectory(ctx, {"x", "", "", "", ""}).error(), ErrUnknownDirectoryKind));
}

TEST(DirectoryReads, AnHourOldSnapshotIsRefusedAndTheOldestGoesWhenFull) {
  const int64_t now = base::NowUnixMillis();
  DirectoryRead stale = HoldDirectoryRead(Snap("old"), now - kHeldReadMillis - 1000);
  // Read 59 minutes ago. That is 61 seconds after `stale`, so this insert does not sweep `stale`,
  // and the refusal below comes from the lookup's own check.
  DirectoryRead fresh = HoldDirectoryRead(Snap("new"), now - kHeldReadMillis + 60'000);
  EXPECT_EQ(HeldDirectoryRead(stale.token), nullptr);  // refused, though nothing swept it
  EXPECT_NE(HeldDirectoryRead(fresh.token), nullptr);
  EXPECT_EQ(HeldDirectoryRead("0000000000000000"), nullptr);

  std::vector<std::string> tokens;
  // Read times now+1 to now+16 make these sixteen the newest. The first insert sweeps `stale`, and
  // later ones push out `fresh` and anything left by the other test before any of their own.
  for (size_t i = 1; i <= kMostHeldReads; ++i) {
    tokens.push_back(HoldDirectoryRead(Snap("p"), now + int64_t(i)).token);
  }
  EXPECT_EQ(HeldDirectoryRead(fresh.token), nullptr);  // the oldest of a full table
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_NE(HeldDirectoryRead(tokens[i]), nullptr) << i;
  }
  // The table is full with the sixteen, so this newer reading evicts exactly the one read at
  // now+1.
  HoldDirectoryRead(Snap("p"), now + 100);
  EXPECT_EQ(HeldDirectoryRead(tokens[0]), nullptr);
  EXPECT_NE(HeldDirectoryRead(tokens[1]), nullptr);
}

}  // namespace
}  // namespace tavry::orgs
