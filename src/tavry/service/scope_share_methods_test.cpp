// Putting notes and folders into scopes, and a shared note's attachments, through the page's
// methods over a real vault opened as a person.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/errors.h"
#include "tavry/service/scope_methods_test_util.h"
#include "vsync/docstore/assets.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::kOther;

// Runs the sharing and attachment methods over a real vault and checks their effect through what
// the page reads back or through the scope's own document. A recording usage store is installed
// for each test, so that marks of "sharing" can be counted, also for calls that fail. Five tests
// begin with OpenShared, which shares through the sharing classes directly and not through page
// methods. The last one has no coordinator and checks which methods answer empty and which refuse.
struct Marks : UsageMarks {
  // Repeats are kept, since Sharing counts them.
  std::vector<std::string> marks;
  void Mark(std::string_view feature) override { marks.emplace_back(feature); }
};

// Adds the usage store and helpers for looking into a scope's document to the shared fixture.
class ScopeShareMethodsTest : public testing::ScopeMethodsTest {
 protected:
  void SetUp() override {
    ScopeMethodsTest::SetUp();
    // Installed after the base set-up, so marks made during that set-up do not end up in marks_.
    SetUsageStore(&marks_);
  }
  void TearDown() override {
    // The store is a pointer into this fixture, so it has to be withdrawn before marks_ is
    // destroyed.
    SetUsageStore(nullptr);
    ScopeMethodsTest::TearDown();
  }

  int Sharing() const {
    return static_cast<int>(std::count(marks_.marks.begin(), marks_.marks.end(), "sharing"));
  }
  // The ids of the live asset entries of the scope's document.
  std::vector<std::string> AssetsIn(const vsync::ScopeID& scope) {
    std::vector<std::string> out;
    auto doc = c_->records().PeekScopeManifest(scope);
    // A document that cannot be read gives an empty list, which then shows as a mismatch wherever
    // the caller expects ids.
    if (!doc.ok()) return out;
    // Notes and assets share one map, and an entry can be present without being live, so both
    // conditions are tested.
    for (const auto& [id, entry] : notedoc::ScopeNotes(**doc)) {
      if (entry.IsAsset() && entry.Live()) out.push_back(id);
    }
    return out;
  }
  // Imports the bytes into the vault without putting them into a scope, and returns the reference
  // in the form CarryDroppedAssets takes.
  std::string Embedded(const std::string& name, const std::string& bytes) {
    std::istringstream in(bytes);
    return c_->assets().ImportEmbed(name, in, "").value();
  }

  Marks marks_;
};

std::string Upper(std::string s) {
  // The parameter is unsigned char because std::toupper is undefined for negative values other
  // than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return s;
}

TEST_F(ScopeShareMethodsTest, NotesAndFoldersGoIntoAScopeAndOutAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  const std::string oslo = Ok("CreateScope", {"Oslo"}).get<std::string>();
  EXPECT_EQ(oslo.size(), 32u);
  // Parsing and printing gives the same text back, so the id already has the form base::Hex writes
  // and can be compared as a string below.
  EXPECT_EQ(oslo, base::Hex(*membership::ParseScope(oslo)));
  // What OpenShared founded and shared left no mark; this one is from CreateScope.
  EXPECT_EQ(Sharing(), 1);

  // Upper-case digits name the same scope.
  Ok("ShareNote", {"Loose.md", Upper(oslo)});
  EXPECT_EQ(Ok("NoteAudience", {"Loose.md"})["scope"], oslo);
  Ok("UnshareNote", {"Loose.md", oslo});
  EXPECT_EQ(Ok("NoteAudience", {"Loose.md"})["scopes"], Json::array());

  ASSERT_TRUE(base::MakeDirs(root_dir_ + "/Work", 0755).ok());
  ASSERT_TRUE(c_->folders().FolderCreated("Work").ok());
  Ok("ShareFolder", {"Work", oslo});
  const Json granted = Ok("FolderScopes", {"Work"});
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0]["id"], oslo);
  Ok("UnshareFolder", {"Work", oslo});
  EXPECT_EQ(Ok("FolderScopes", {"Work"}), Json::array());
  // CreateScope, ShareNote and ShareFolder marked once each; the two calls that unshare add
  // nothing.
  EXPECT_EQ(Sharing(), 3);

  EXPECT_EQ(Ok("QuarantinedChanges", Json::array()), 0);
}

TEST_F(ScopeShareMethodsTest, TheNoteIsCheckedBeforeTheScopeAndSharingIsMarkedFirst) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  const std::string trip = base::Hex(trip_);
  // Rows with two bad arguments show the order of the checks: "Missing.md" with "zz" complains
  // about the note, while "Nowhere" with "zz" complains about the scope, because a folder is
  // looked up only after the scope id has been parsed. The altered Trip ids have 31 digits, 33
  // digits, and 32 characters with one that is not hex.
  const struct {
    const char* method;
    Json args;
    std::string error;
  } refusals[] = {
      {"ShareNote", {"Missing.md", "zz"}, "no such note: Missing.md"},
      {"ShareNote", {"Loose.md", trip.substr(1)}, "not a scope id: \"" + trip.substr(1) + "\""},
      {"ShareNote", {"Loose.md", trip + "0"}, "not a scope id: \"" + trip + "0\""},
      {"UnshareNote",
       {"Loose.md", "g" + trip.substr(1)},
       "not a scope id: \"g" + trip.substr(1) + "\""},
      {"UnshareNote", {"Missing.md", trip}, "no such note: Missing.md"},
      {"ShareFolder", {"Nowhere", trip}, "no such folder in this vault"},
      {"ShareFolder", {"Nowhere", "zz"}, "not a scope id: \"zz\""},
      {"RemoveShareMember", {"zz", kOther}, "not a scope id: \"zz\""},
  };
  int marked = 0;
  for (const auto& r : refusals) {
    EXPECT_EQ(ErrorOf(r.method, r.args), r.error) << r.method << " " << r.args;
    // Matches the start of the name only, so UnshareNote and RemoveShareMember are not counted.
    // Five of the eight rows are, which shows that the mark comes before the arguments are
    // checked.
    if (std::string_view(r.method).starts_with("Share")) ++marked;
  }
  EXPECT_EQ(Sharing(), marked);
}

TEST_F(ScopeShareMethodsTest, APersonTakenOutOfAShareStopsStandingInIt) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  // Loads the membership anew on each call. A person's entry may still be in the map without being
  // active, so finding it is not enough.
  const auto standing = [&] {
    auto doc = c_->records().PeekScopeManifest(trip_);
    if (!doc.ok()) return false;
    const notedoc::MemberMap members = notedoc::Members(**doc);
    auto it = members.find(kOther);
    return it != members.end() && it->second.Active();
  };
  // Establishes that the person stood in the scope before, so that the change below is due to the
  // removal.
  ASSERT_TRUE(standing());
  Ok("RemoveShareMember", {base::Hex(trip_), kOther});
  EXPECT_FALSE(standing());
}

// Carried on behalf of Loose.md, which no scope carries: a push task aligning Plan.md, shared and
// committed at the open, would take back under load what is carried for it before its text embeds
// it (as the page's next save does).
TEST_F(ScopeShareMethodsTest, DroppedAttachmentsAreCarriedUpToTheFirstBadOne) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  const std::string loose = base::Hex(*c_->notes().NoteIDForPath("Loose.md"));
  const std::string trip = base::Hex(trip_);
  const std::string a = Embedded("a.png", "picture a"), b = Embedded("b.png", "picture b");
  // The scope's document lists assets by an id derived from the reference, so references are
  // converted before comparing.
  const auto id_of = [](const std::string& ref) {
    return base::Hex(vsync::AssetIDOf(*reconcile::AssetRefOf(ref)));
  };
  Ok("CarryDroppedAssets", {loose, trip, Json::array()});
  EXPECT_EQ(ErrorOf("CarryDroppedAssets", {loose, trip, {a, "assets/x.png", b}}),
            "not an asset reference: \"assets/x.png\"");
  // The failed call is not rolled back: a stays carried, and b, which came after the bad
  // reference, was never reached.
  EXPECT_EQ(AssetsIn(trip_), std::vector<std::string>{id_of(a)});

  EXPECT_EQ(ErrorOf("SaveSharedAsset", {loose, trip, "c.png", "not base64!"}),
            "decoding asset \"c.png\": the content is not standard padded Base64");
  // Empty content gets past the decoding and is refused by the import, hence the different
  // message.
  EXPECT_EQ(ErrorOf("SaveSharedAsset", {loose, trip, "c.png", ""}),
            "nothing to import for \"c.png\"");
  const std::string c =
      Ok("SaveSharedAsset", {loose, trip, "c.png", "cGljdHVyZSBj"}).get<std::string>();
  std::vector<std::string> want = {id_of(a), id_of(c)};
  // Both lists are sorted so that only their contents count, not the order in which the document
  // yields them.
  std::sort(want.begin(), want.end());
  std::vector<std::string> got = AssetsIn(trip_);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  // Bad ids fetch nothing and say nothing.
  events_.Clear();
  for (const Json& args : {Json{"x", trip}, Json{loose, "x"}, Json::array()}) {
    EXPECT_EQ(Ok("FetchSharedAssets", args), Json()) << args;
  }
  // The events were cleared just before the loop, so this counts only what the calls with bad ids
  // caused.
  EXPECT_EQ(events_.Count("vault:assetReady"), 0);
  EXPECT_EQ(ErrorOf("FetchEmbed", {"Plan.md", "assets/x.png"}),
            "not an asset reference: \"assets/x.png\"");
}

TEST_F(ScopeShareMethodsTest, IdsAreThirtyTwoHexDigitsOfEitherCase) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  const std::string plan = base::Hex(*c_->notes().NoteIDForPath("Plan.md"));
  const std::string trip = base::Hex(trip_);
  // In turn 31 digits, 33 digits, and 32 characters of which the first is not a hex digit.
  for (const std::string& bad : {plan.substr(1), plan + "a", "x" + plan.substr(1)}) {
    const std::string quoted = "\"" + bad + "\"";
    EXPECT_EQ(ErrorOf("OpenSharedNote", {bad}), "not a note id: " + quoted);
    EXPECT_EQ(ErrorOf("SaveSharedAsset", {bad, trip, "a.png", "YQ=="}), "not a note id: " + quoted);
    // The note id is good here, so the check moves on to the scope id; the line before shows the
    // note id being refused.
    EXPECT_EQ(ErrorOf("SaveSharedAsset", {plan, bad, "a.png", "YQ=="}),
              "not a scope id: " + quoted);
    EXPECT_EQ(ErrorOf("CarryDroppedAssets", {plan, bad, Json::array()}),
              "not a scope id: " + quoted);
  }
  // The empty list leaves the two ids as the only thing this call has to accept.
  Ok("CarryDroppedAssets", {Upper(plan), Upper(trip), Json::array()});
}

// A vault whose coordinator never opened: the lists answer empty and the rest refuse, the
// sharing ones after marking "sharing".
TEST_F(ScopeShareMethodsTest, WithoutACoordinator) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Plan.md", "# Plan\n"}}));
  // Has the form of a valid id, so no refusal below can be blamed on the id itself.
  const std::string id(32, 'a');
  for (const char* list : {"Scopes", "SharedWithMe", "SharedFolders"}) {
    EXPECT_EQ(Ok(list, Json::array()), Json::array()) << list;
  }
  EXPECT_EQ(Ok("QuarantinedChanges", Json::array()), 0);
  EXPECT_EQ(Ok("FetchSharedAssets", {id, id}), Json());
  // Some rows also carry values that would fail later, such as "x" as an embed reference; the
  // missing coordinator must be reported ahead of them.
  const struct {
    const char* method;
    Json args;
  } refused[] = {
      {"CreateScope", {"Oslo"}},
      {"ShareNote", {"Plan.md", id}},
      {"UnshareNote", {"Plan.md", id}},
      {"ShareFolder", {"Work", id}},
      {"UnshareFolder", {"Work", id}},
      {"RemoveShareMember", {id, kOther}},
      {"CancelShareInvite", {id, "link"}},
      {"OpenSharedNote", {id}},
      {"FetchEmbed", {"Plan.md", "x"}},
      {"SaveSharedAsset", {id, id, "a.png", "YQ=="}},
      {"CarryDroppedAssets", {id, id, Json::array()}},
      {"CreateShareLink", {"Plan.md", "", "", true, 0}},
      {"CreateFolderShareLink", {"Work", "", "", true, 0}},
      {"CreateVaultJoinLink", {"", "", "writer", 0}},
      {"CreateVaultJoinLinkFor", {kOther, "", "", "writer", 0}},
      {"AcceptShareLink", {"fragment", "Bea"}},
  };
  for (const auto& r : refused) EXPECT_EQ(ErrorOf(r.method, r.args), kSyncNotAvailable) << r.method;
  // CreateScope, ShareNote and ShareFolder account for three of these; the Unshare methods and
  // RemoveShareMember add none.
  EXPECT_EQ(Sharing(), 6);
}

}  // namespace
}  // namespace tavry
