/*
 * Checks the store against real files in a temporary folder, with time and randomness under the
 * test's control. Fixture supplies a clock the tests set by hand and a byte counter in place of
 * random data, so ids, tokens and the saved file come out the same in every run. What reached the
 * disk is checked by reading the file or by opening a second store on it.
 */
#include "agentdoor/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "agentdoor/errors.h"
#include "agentdoor/test_dir_test_util.h"
#include "base/fs.h"

namespace tavry::agentdoor {
namespace {

constexpr int64_t kT0 = 1'750'000'000'000;

// A clock the test moves, and a random source that counts up so ids and tokens are known.
struct Fixture {
  TempDir dir;
  std::atomic<int64_t> now{kT0};
  std::atomic<uint8_t> next{0};
  // Built from `dir`, which must be declared first. The settings folder does not exist yet, so the
  // first save has to make it.
  std::string path = dir / "settings/agents.json";

  // Both functions hold a pointer to this Fixture, so it must outlive every use of a store opened
  // with them.
  Store::Options Options() {
    return {.clock = [this] { return now.load(); },
            .random = [this](std::span<uint8_t> out) -> base::Result<void> {
              // Add draws 32 bytes for the token, then 8 for the id: the first connection gets
              // token bytes 0 to 31 and the id 2021222324252627. The counter wraps to 0 after 255.
              for (uint8_t& b : out) b = next++;
              return base::Ok();
            }};
  }
  std::unique_ptr<Store> Open() { return std::move(Store::Open(path, Options())).value(); }
  std::string File() { return base::ReadFile(path).value(); }
};

Connection Named(std::string name) {
  Connection c;
  c.name = std::move(name);
  c.vault = "00112233445566778899aabbccddeeff";
  c.vault_name = "Notes";
  c.folders = {{"", "reader"}};
  return c;
}

TEST(StoreTest, ResolveRefusesAndAcceptsAsTheTableSays) {
  Fixture f;
  auto store = f.Open();
  auto add = [&](bool paused, int64_t expires) {
    Connection c = Named("agent");
    c.expires = expires;
    Added a = store->Add(c).value();
    if (paused) (void)store->Update(a.connection.id, [](Connection& x) { x.paused = true; });
    return a;
  };
  // Expiry 0 becomes 90 days, so this one is still live when the clock moves on by 10 ms.
  Added live = add(false, 0);
  Added paused = add(true, 0);
  Added expired = add(false, kT0 + 10);
  Added both = add(true, kT0 + 10);
  f.now = kT0 + 10;  // exactly `Expires`

  struct Case {
    const char* name;
    std::string token;
    std::string want_id;
    const base::Error* want_error;
  };
  // Refusals for a paused or expired connection still name it, while an unknown token yields an
  // empty id. The row with another prefix keeps the live token's 64 digits, so only the prefix can
  // make it fail.
  const Case cases[] = {
      {"5 characters", "tavry", "", &ErrUnknownToken},
      {"another prefix", "other_" + live.token.substr(6), "", &ErrUnknownToken},
      {"unknown", "tavry_" + std::string(64, '0'), "", &ErrUnknownToken},
      {"paused", paused.token, paused.connection.id, &ErrPaused},
      {"expired at exactly Expires", expired.token, expired.connection.id, &ErrExpired},
      {"paused and expired", both.token, both.connection.id, &ErrPaused},
      {"live", live.token, live.connection.id, nullptr},
  };
  for (const Case& c : cases) {
    Resolved r = store->Resolve(c.token);
    EXPECT_EQ(r.connection.id, c.want_id) << c.name;
    if (c.want_error == nullptr) {
      EXPECT_FALSE(r.error) << c.name;
    } else {
      ASSERT_TRUE(r.error) << c.name;
      EXPECT_TRUE(*r.error == *c.want_error) << c.name << ": " << r.error->Text();
    }
  }
}

TEST(StoreTest, FileMatchesTheGoldenFileAndReadsBack) {
  Fixture f;
  auto store = f.Open();
  EXPECT_FALSE(base::Lstat(f.path).ok()) << "nothing is written before the first change";
  Connection a = Named("Claude");
  a.client = "claude-code";
  a.folders = {{"ffeeddccbbaa99887766554433221100", "writer"}, {"", "reader"}};
  a.trash = true;
  a.hold_changed = 40;
  ASSERT_TRUE(store->Add(a).ok());
  // One millisecond later, so that newest first has a definite answer: with equal times the list
  // order would stay.
  f.now = kT0 + 1;
  Connection b = Named("Codex");
  b.expires = -1;
  b.folders.clear();
  ASSERT_TRUE(store->Add(b).ok());

  // The path is relative, so the test must run in the folder that holds testdata. The ids and
  // hashes in the golden file depend on how many random bytes Add draws and in what order;
  // changing that means a new golden file.
  std::ifstream golden("testdata/agents.json");
  ASSERT_TRUE(golden);
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(f.File(), want.str());
  struct stat st = base::Lstat(f.path).value();
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(base::Lstat(f.dir / "settings").value().st_mode & 0777, 0700u);

  auto again = f.Open();
  EXPECT_EQ(again->List(), store->List());
  EXPECT_EQ(again->List()[0].name, "Codex") << "newest first";
  EXPECT_EQ(again->List()[1].expires, kT0 + kDefaultLifetimeMs);
  EXPECT_EQ(again->List()[0].expires, 0);
}

TEST(StoreTest, OpenFailsOnAFileThatHoldsNoObject) {
  Fixture f;
  ASSERT_TRUE(base::MakeDirs(f.dir / "settings", 0700).ok());
  for (const char* text : {"[]", "{\"connections\": 3}", "{\"connections\": [{\"id\": 1}]}", "{"}) {
    std::ofstream(f.path) << text;
    EXPECT_FALSE(Store::Open(f.path, f.Options()).ok()) << text;
  }
  // Unknown keys are skipped and missing ones keep their defaults, hence the empty name.
  std::ofstream(f.path) << R"({"connections":[{"id":"ab","unknown":{"x":1}}]})";
  auto store = Store::Open(f.path, f.Options());
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->Get("ab").value().name, "");
}

TEST(StoreTest, AChangeCannotAlterIdTokenHashOrCreated) {
  Fixture f;
  auto store = f.Open();
  Added a = store->Add(Named("agent")).value();
  auto changed = store->Update(a.connection.id, [](Connection& c) {
    c.id = "0000000000000000";
    c.token_hash = std::string(64, 'f');
    c.created = 1;
    c.name = "renamed";
  });
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->id, a.connection.id);
  EXPECT_EQ(changed->token_hash, a.connection.token_hash);
  EXPECT_EQ(changed->created, kT0);
  EXPECT_EQ(changed->name, "renamed");
  EXPECT_FALSE(store->Resolve(a.token).error);
  EXPECT_EQ(store->SetExpiry(a.connection.id, -5)->expires, 0);
  EXPECT_TRUE(store->Update("nope", [](Connection&) {}).error() == ErrNoSuchConnection);
  EXPECT_TRUE(store->Remove("nope").error() == ErrNoSuchConnection);
  EXPECT_TRUE(store->Get("nope").error() == ErrNoSuchConnection);
}

TEST(StoreTest, EveryOperationOnAReadOnlyFolderChangesNothing) {
  Fixture f;
  auto store = f.Open();
  Added a = store->Add(Named("agent")).value();
  std::string before = f.File();
  std::vector<Connection> listed = store->List();
  {
    // As root the block acts on the calling thread only, so the store calls must stay on it.
    ReadOnlyFolder ro(f.dir / "settings");
    EXPECT_FALSE(store->Add(Named("second")).ok());
    EXPECT_FALSE(store->Update(a.connection.id, [](Connection& c) { c.name = "x"; }).ok());
    // Had this change stayed in memory, the expiry of 5 would lie far before kT0 and the Resolve
    // below would report ErrExpired.
    EXPECT_FALSE(store->SetExpiry(a.connection.id, 5).ok());
    EXPECT_FALSE(store->Remove(a.connection.id).ok());
  }
  EXPECT_EQ(store->List(), listed);
  EXPECT_FALSE(store->Resolve(a.token).error) << "a failed removal still resolves its token";
  EXPECT_EQ(f.File(), before);
}

TEST(StoreTest, TouchEveryThirtySecondsSavesOnlyTheFirst) {
  Fixture f;
  auto store = f.Open();
  Added a = store->Add(Named("agent")).value();
  // Opens the file afresh, so it sees what was saved and not the first store's memory.
  auto saved_last_used = [&] { return f.Open()->Get(a.connection.id)->last_used; };
  // The first Touch, at kT0 + 30,000, finds no earlier use and saves. The other four each come
  // 30,000 ms after the one before, within the 60,000 limit, so the file keeps the first time
  // while memory moves on to kT0 + 150,000.
  for (int i = 0; i < 5; ++i) {
    f.now = kT0 + 30'000 * (i + 1);
    store->Touch(a.connection.id);
    EXPECT_EQ(store->Get(a.connection.id)->last_used, f.now.load());
    EXPECT_EQ(store->List()[0].last_used, f.now.load());
    EXPECT_EQ(saved_last_used(), kT0 + 30'000) << "call " << i;
  }
  // The gap is now 60,001 ms, one over the limit, so this use is saved.
  f.now = f.now + 60'001;
  store->Touch(a.connection.id);
  EXPECT_EQ(saved_last_used(), f.now.load());
  store->Touch("unknown");
}

TEST(StoreTest, AFailingRandomSourceStoresNothing) {
  Fixture f;
  Store::Options options = f.Options();
  base::Error broken = base::Error::New("no randomness");
  // Add fails at the token, before it touches the list or the file.
  options.random = [&](std::span<uint8_t>) -> base::Result<void> { return broken; };
  auto store = std::move(Store::Open(f.path, options)).value();
  auto added = store->Add(Named("agent"));
  ASSERT_FALSE(added.ok());
  EXPECT_TRUE(added.error() == broken);
  EXPECT_TRUE(store->List().empty());
  EXPECT_FALSE(base::Lstat(f.path).ok());
}

TEST(StoreTest, LiveAndGrant) {
  Fixture f;
  auto store = f.Open();
  EXPECT_FALSE(store->Live());
  Connection c = Named("agent");
  c.expires = kT0 + 5;
  c.folders = {{"", "reader"},
               {"ffeeddccbbaa99887766554433221100", "writer"},
               {"ffeeddccbbaa998877665544332211", "writer"}};  // 30 digits: dropped
  c.trash = true;
  c.captured = true;
  Added a = store->Add(c).value();
  EXPECT_TRUE(store->Live());
  f.now = kT0 + 5;
  EXPECT_FALSE(store->Live());

  app::Grant g = a.connection.Grant();
  EXPECT_EQ(g.folders.size(), 2u);
  EXPECT_EQ(g.folders.at(app::kWholeVault), "reader");
  EXPECT_EQ(g.folders.at(*ParseFolder("ffeeddccbbaa99887766554433221100")), "writer");
  EXPECT_TRUE(g.trash);
  EXPECT_TRUE(g.captured);
  EXPECT_EQ(g.expires, kT0 + 5);
  EXPECT_FALSE(ParseFolder("zz"));
}

TEST(StoreTest, TokensAreHashedWhole) {
  Fixture f;
  auto store = f.Open();
  Added a = store->Add(Named("agent")).value();
  ASSERT_EQ(a.token.size(), 70u);
  EXPECT_THAT(a.token, testing::MatchesRegex("tavry_[0-9a-f]{64}"));
  EXPECT_THAT(a.connection.id, testing::MatchesRegex("[0-9a-f]{16}"));
  EXPECT_EQ(a.connection.token_hash, HashToken(a.token));
  // Searches for the digits without the prefix, so a token stored in bare form would be found too.
  EXPECT_EQ(f.File().find(a.token.substr(6)), std::string::npos) << "the token is never stored";
}

}  // namespace
}  // namespace tavry::agentdoor
