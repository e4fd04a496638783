// The start-up vault, the remembered vaults and the first run in both languages.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_host_test_util.h"
#include "vident/roots.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using testing::HostTest;

// Adds to the shared host fixture a way to read a note back through the vault's history, which
// works for vaults that keep no plain files.
class StartupVaultTest : public HostTest {
 protected:
  // The note's text as the vault's history holds it now.
  std::string NoteText(const std::string& rel) {
    // Waits up to 30 seconds for the coordinator. A missing coordinator, history or body all give
    // "", so a failure shows up in the caller's text checks rather than here.
    auto coord = Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord;
    if (coord == nullptr) return "";
    auto versions = coord->history().History(rel);
    if (!versions.ok() || versions->empty()) return "";
    auto body = coord->history().BodyAtVersion(rel, versions->back().hash);
    return body.ok() ? *body : "";
  }
};

TEST_F(StartupVaultTest, AFirstRunMakesTheDefaultVaultWithTheWelcomeNotes) {
  struct Case {
    std::string language;
    bool builtin;
    std::string vault, first, second, templates;
    std::string first_heading;
    std::string sealed_only;  // how the note says its notes are not plain files
  };
  // The two cases change the language and the built-in flag together, so each expected text is
  // checked once.
  for (const Case& c : {
           Case{"en", true, "My Vault", "Welcome to Tavry.md", "Linking notes.md", "Templates",
                "## Your notes are yours", "is why it is off until you choose it"},
           Case{"de", false, "Mein Tresor", "Willkommen bei Tavry.md", "Notizen verlinken.md",
                "Vorlagen", "## Ihre Notizen gehören Ihnen", "deshalb ist es aus, bis Sie es"},
       }) {
    SCOPED_TRACE(c.language);
    // Gives each language a fresh host. Otherwise the vault made for the first case would be a
    // recent one, and StartFresh would refuse the second.
    TearDown();
    SetUp();
    Svc().SetLanguageCode([&] { return c.language; });
    // The login hook says yes in both cases, so whether the note has its "keeps running" section
    // depends on the built-in flag alone.
    Svc().startup().SetStartupEnv({"", nullptr, c.builtin, [] { return true; }, nullptr});
    // Resolving a first run only reports it; the path is empty because no vault is made until
    // StartFresh.
    VaultInfo first = Svc().startup().StartupVault({1});
    EXPECT_TRUE(first.first_run);
    EXPECT_EQ(first.path, "");

    auto made = Svc().startup().StartFresh({1});
    ASSERT_TRUE(made.ok()) << made.error().Text();
    EXPECT_EQ(made->name, c.vault);
    EXPECT_EQ(made->path, base::JoinPath(*VaultsDir(), c.vault));
    RuntimePtr rt = Svc().Rt({1});
    ASSERT_NE(rt, nullptr);
    std::string text = NoteText(c.first);
    const std::string* welcome = &text;
    EXPECT_NE(welcome->find(c.first_heading), std::string::npos);
    EXPECT_NE(welcome->find("`" + rt->root + "`"), std::string::npos);
    // Dropping the last three characters removes ".md", so "Linking notes.md" is looked for as the
    // link "[[Linking notes]]".
    EXPECT_NE(welcome->find("[[" + c.second.substr(0, c.second.size() - 3) + "]]"),
              std::string::npos);
    // Looks for the heading in both languages, so one check serves both cases; only the built-in
    // one may have it.
    const bool keeps_running = welcome->find("## It keeps running") != std::string::npos ||
                               welcome->find("## Es läuft weiter") != std::string::npos;
    EXPECT_EQ(keeps_running, c.builtin);
    EXPECT_NE(NoteText(c.second).find(c.first.substr(0, c.first.size() - 3)), std::string::npos);
    // The vault keeps no plain files, so backlinks and search read the notes from their history;
    // the welcome note says as much.
    EXPECT_FALSE(rt->v->notes().KeepsFiles());
    EXPECT_NE(welcome->find(c.sealed_only), std::string::npos);
    auto back = rt->v->links().Backlinks(c.second);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].rel_path, c.first);
    const std::string line = "[[" + c.second.substr(0, c.second.size() - 3) + "]]";
    EXPECT_NE(back[0].snippets.at(0).find(line), std::string::npos) << back[0].snippets[0];
    // Skips the "## " of the heading and searches for its words, such as "Your notes are yours".
    auto found = rt->v->search().Search(c.first_heading.substr(3));
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_TRUE(std::any_of(found->begin(), found->end(),
                            [&](const vault::SearchResult& r) { return r.rel_path == c.first; }));
    EXPECT_EQ(rt->v->settings().CurrentSettings().last_open_note, c.first);
    EXPECT_EQ(rt->v->settings().CurrentSettings().templates_folder, c.templates);
    EXPECT_EQ(Svc().startup().Startup()["devBuild"], !c.builtin);
    // The vault just made is now a recent one, so a second fresh start is refused.
    EXPECT_EQ(Svc().startup().StartFresh({1}).error().Text(), "this device already has a vault");
  }
}

TEST_F(StartupVaultTest, APersonWithoutVaultsGetsNoFirstRun) {
  fs::create_directories(root_ / "config" / "tavry");
  ASSERT_TRUE(vident::LoadOrCreate((root_ / "config" / "tavry" / "user.json").string()).ok());
  // Comparing with an empty VaultInfo also checks that first_run is false: a person on the device
  // is enough to rule out a first run, even without any vault.
  EXPECT_EQ(Svc().startup().StartupVault({1}), VaultInfo{});
}

TEST_F(StartupVaultTest, TheNewestRecentVaultOpensFirstAndTheOthersFollow) {
  std::string older = MadeVault("Older"), newest = MadeVault("Newest");
  RememberVault(older);
  // Remembered last, so it heads the recent list and is the one the start opens.
  RememberVault(newest);
  VaultInfo info = Svc().startup().StartupVault({1});
  EXPECT_EQ(info.path, newest);
  // StartupVault returns as soon as its own vault is resolved; the older one is opened later in
  // the same background task, so the test must wait before looking for it.
  Svc().tasks().Wait();
  EXPECT_NE(Svc().RuntimeByRoot(older), nullptr) << "a held vault opens in the background";
  EXPECT_EQ(Svc().Primary()->root, newest) << "the start-up vault stays primary";
  EXPECT_EQ(Svc().Rt({1})->root, newest);
  EXPECT_EQ(Svc().startup().StartupVault({1}).path, newest)
      << "a bound window gets its vault at once";
}

TEST_F(StartupVaultTest, AnUnopenableNewestVaultLeavesTheStartEmpty) {
  std::string older = MadeVault("Older");
  std::string broken = Folder("Broken");
  fs::create_directories(fs::path(broken) / ".tavry");
  std::ofstream(fs::path(broken) / ".tavry" / "revoked.json") << R"({"reason":"removed"})";
  RememberVault(older);
  // The broken vault is remembered last, which makes it the newest and the only one the start
  // tries.
  RememberVault(broken);
  EXPECT_EQ(Svc().startup().StartupVault({1}), VaultInfo{});
  // Waits for the background work first, so that an older vault opened late would be caught by the
  // checks below.
  Svc().tasks().Wait();
  EXPECT_TRUE(Svc().AllRuntimes().empty()) << "the older vault is not put in its place";
  EXPECT_EQ(Svc().RuntimeByRoot(older), nullptr);
}

TEST_F(StartupVaultTest, TavryVaultMakesAVaultOnlyWhereNothingIsLost) {
  const std::string missing = (root_ / "fresh").string();
  // Opening fails because the folder does not exist, and since there is nothing in it to lose, a
  // vault is made there.
  setenv("TAVRY_VAULT", missing.c_str(), 1);
  EXPECT_EQ(Svc().startup().StartupVault({}).path, missing);
  EXPECT_TRUE(fs::exists(fs::path(missing) / ".tavry"));

  // A folder revoked from this device keeps only its record: it is reported, not made anew.
  Restart();
  const std::string revoked = Folder("revoked");
  fs::create_directories(fs::path(revoked) / ".tavry");
  std::ofstream(fs::path(revoked) / ".tavry" / "revoked.json")
      << R"({"reason":"device","at":0,"vaultId":"00","name":"revoked"})";
  // This folder holds one entry, ".tavry", so it does not count as empty and no vault may be made
  // in it.
  setenv("TAVRY_VAULT", revoked.c_str(), 1);
  EXPECT_EQ(Svc().startup().StartupVault({}), VaultInfo{});
  // A missing keyring.json shows that no new vault was written over the record.
  EXPECT_FALSE(fs::exists(fs::path(revoked) / ".tavry" / "keyring.json"));
}

TEST_F(StartupVaultTest, ALockedDeviceResolvesNothingUntilUnlocked) {
  std::string vault = MadeVault("Notes");
  RememberVault(vault);
  // The person the first opening made holds a recovery phrase, as a passphrase requires.
  identity_->phrase = true;
  ASSERT_TRUE(Svc().protection().SetProtection("passphrase", "words").ok());
  Restart();
  atrest::Set(std::nullopt);
  // The locked call must leave the resolution unstarted. Had it been marked as started, the same
  // call after the unlock would find no answer instead of opening the vault.
  EXPECT_EQ(Svc().startup().StartupVault({1}), VaultInfo{});
  EXPECT_TRUE(Svc().AllRuntimes().empty());
  ASSERT_TRUE(Svc().protection().Unlock("words").ok());
  EXPECT_EQ(Svc().startup().StartupVault({1}).path, vault);
}

}  // namespace
}  // namespace tavry
