// Suggestions (in their note) and drafts (in a file sealed to this device) kept across a restart
// of the vault, and what a damaged or foreign drafts file does.
#include "app/sealed_suggestions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"
#include "statefile/statefile.h"

namespace tavry::app {
namespace {

constexpr char kPlan[] = "# Plan\n\nfirst paragraph here\n";

// The vault opened with its suggestions in the sealed files, as the program keeps them.
struct SealedVault {
  // Each SealedVault builds a new StateSeal over the same directory, so a draft read by a later
  // one shows that the key is found again after a restart.
  explicit SealedVault(const std::string& root)
      : vault(root),
        store(root + "/.tavry", std::make_shared<reconcile::StateSeal>(root + "/.tavry")) {
    vault.shell().SetSuggestions(&store);
  }
  OpenVault vault;
  SealedSuggestions store;
};

// Opens the vault three times over one directory. The first files a suggestion and saves a draft,
// the second finds both, accepts the one and drops the other, and the third checks that the
// acceptance and the drop were kept as well.
TEST(SealedSuggestions, TheSuggestionAndTheDraftOutliveARestart) {
  reconcile::TestDir dir;
  ASSERT_TRUE(atomicfile::WriteFile(dir / "Plan.md", kPlan, 0644).ok());
  std::string thread;
  {
    // The inner scope destroys this vault, its store and the app, so the next opening has no draft
    // in memory and must read the file.
    SealedVault sv(dir.root());
    App app(sv.vault.shell());
    auto opened = app.OpenDoc("Plan.md", UICaller());
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    auto filed = app.suggestions().ProposeEdit(
        opened->handle, opened->version, "# Plan\n\nfirst paragraph changed\n", "why", UICaller());
    ASSERT_TRUE(filed.ok()) << filed.error().Text();
    thread = *filed;
    // `at` is passed as 0 here; the check after the restart expects more than 0.
    SuggestDraft draft{opened->version, "# Plan\n\ndrafted\n", thread, true, 0};
    ASSERT_TRUE(app.suggestions().SaveSuggestDraft("Plan.md", UICaller(), draft).ok());
    sv.vault.c()->live().CloseDoc(opened->handle);
    sv.vault.Close();
  }
  const std::string path = dir.hidden() + "/state/suggestdrafts.json";
  auto bytes = base::ReadFile(path);
  ASSERT_TRUE(bytes.ok());
  // The magic at the start and the missing word "drafted" together show that the file went through
  // the seal and not through the plain write.
  EXPECT_TRUE(bytes->starts_with(statefile::kMagic));
  EXPECT_EQ(bytes->find("drafted"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions to compare
  // with the 0600 that WriteState asks for.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The suggestion itself is a thread of the note, kept nowhere else.
  EXPECT_FALSE(base::ReadFile(dir.hidden() + "/state/suggestions.json").ok());

  SealedVault sv(dir.root());
  App app(sv.vault.shell());
  auto draft = app.suggestions().SuggestDraftOf("Plan.md", UICaller());
  ASSERT_TRUE(draft.ok());
  // `second` tells whether there is a draft at all, so it is checked before the fields of `first`.
  ASSERT_TRUE(draft->second);
  EXPECT_EQ(draft->first.body, "# Plan\n\ndrafted\n");
  EXPECT_EQ(draft->first.thread, thread);
  EXPECT_TRUE(draft->first.accept);
  // Saved as 0, so a value above 0 was filled in on the way to the store.
  EXPECT_GT(draft->first.at, 0);

  auto opened = app.OpenDoc("Plan.md", UICaller());
  ASSERT_TRUE(opened.ok());
  auto threads = app.NoteThreads(opened->handle, UICaller());
  ASSERT_TRUE(threads.ok());
  ASSERT_EQ(threads->threads.size(), 1u);
  ASSERT_TRUE(threads->threads[0].suggestion.has_value());
  EXPECT_EQ(threads->threads[0].suggestion->summary, "why");
  ASSERT_TRUE(
      app.suggestions().AcceptSuggestion(opened->handle, thread, std::nullopt, UICaller()).ok());
  EXPECT_EQ(*app.ReadNote("Plan.md", UICaller()), "# Plan\n\nfirst paragraph changed\n");
  sv.vault.c()->live().CloseDoc(opened->handle);
  ASSERT_TRUE(app.suggestions().DropSuggestDraft("Plan.md", UICaller()).ok());
  sv.vault.Close();

  SealedVault again(dir.root());
  App later(again.vault.shell());
  // A fresh store reads what the drop wrote, so a drop made only in memory would fail here.
  EXPECT_FALSE(later.suggestions().SuggestDraftOf("Plan.md", UICaller())->second);
  auto status = later.suggestions().SuggestionStatus("Plan", thread, UICaller());
  ASSERT_TRUE(status.ok()) << status.error().Text();
  EXPECT_EQ(status->state, "accepted");
}

// A sealer whose files are sealed to a key this device lacks.
class ForeignSeal final : public localsettings::Sealer {
 public:
  // ReadState turns this error into `locked`, which is what makes the store refuse its writes.
  base::Result<std::string> Read(const std::string&, std::string_view) override {
    return statefile::ErrNoDeviceKey;
  }
  base::Result<void> Reseal(const std::string&, std::string_view, mode_t) override {
    return base::Ok();
  }
  // Succeeds on purpose: an ErrNoDeviceKey from SetDraft can then only come from the store's own
  // check, and `writes` would show a call that slipped past it.
  base::Result<void> Write(const std::string&, std::string_view, std::string_view,
                           mode_t) override {
    ++writes;
    return base::Ok();
  }
  int writes = 0;
};

TEST(SealedSuggestions, AForeignFileIsNeverWrittenOverAndADamagedOneReadsAsEmpty) {
  reconcile::TestDir dir;
  const vsync::NoteID note{1, 2, 3};
  auto seal = std::make_shared<ForeignSeal>();
  SealedSuggestions foreign(dir.hidden(), seal);
  // The first use loads the file and sets the locked flag that the calls below depend on.
  EXPECT_FALSE(foreign.Draft(note).has_value());
  EXPECT_TRUE(foreign.DropDraft(note).ok()) << "it holds no draft, so nothing is written";
  EXPECT_TRUE(base::Is(foreign.SetDraft(note, {"v", "b", "", false, 1}).error(),
                       statefile::ErrNoDeviceKey));
  EXPECT_EQ(seal->writes, 0);

  // A plain file: what is not a JSON object and a draft without its body are left out; the rest
  // is read.
  const std::string hex = vsync::NoteHex(note);
  // The refused write above returned before making the folder, so it is made here.
  ASSERT_TRUE(base::MakeDirs(dir.hidden() + "/state", 0700).ok());
  // Three entries, one of them good. The first has base and body and is kept, with an empty
  // thread. "zz" is not 32 hex digits, so it names no note. The 32 letters "a" do name one, but
  // its draft has no body and is left out without harm to the first.
  ASSERT_TRUE(atomicfile::WriteFile(
                  dir.hidden() + "/state/suggestdrafts.json",
                  "{\"" + hex + "\":{\"base\":\"v\",\"body\":\"kept\",\"at\":5},\"zz\":{},\"" +
                      std::string(32, 'a') + "\":{\"base\":\"v\"}}",
                  0644)
                  .ok());
  SealedSuggestions plain(dir.hidden(), nullptr);
  ASSERT_TRUE(plain.Draft(note).has_value());
  EXPECT_EQ(plain.Draft(note)->body, "kept");
  EXPECT_FALSE(plain.Draft(vsync::ParseNoteIDHex(std::string(32, 'a')).value()).has_value());

  // Text that does not parse is logged and read as empty, but does not lock the store, so the
  // SetDraft below may replace the file.
  ASSERT_TRUE(
      atomicfile::WriteFile(dir.hidden() + "/state/suggestdrafts.json", "{not json", 0644).ok());
  SealedSuggestions damaged(dir.hidden(), nullptr);
  EXPECT_FALSE(damaged.Draft(note).has_value());
  ASSERT_TRUE(damaged.SetDraft(note, {"v", "new", "", false, 1}).ok());
  // A new store, because `damaged` has already loaded and would answer from memory; this one has
  // to read the file.
  SealedSuggestions reread(dir.hidden(), nullptr);
  EXPECT_EQ(reread.Draft(note)->body, "new");
}

}  // namespace
}  // namespace tavry::app
