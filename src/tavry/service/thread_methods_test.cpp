// Comment threads through the method table over a real vault folder: the life of a thread on a
// passage, the writes that answer "stale" and "lost" and write nothing, and people's texts
// reaching the page only as JSON strings.
#include <gtest/gtest.h>

#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

// Offsets in the tests count from here: "# Plan" and two line breaks take 0 to 7, "ship the "
// takes 8 to 16, so "parser" starts at 17.
constexpr char kPlan[] = "# Plan\n\nship the parser first\n";

class ThreadMethodsTest : public MethodTableTest {
 protected:
  // Reads all threads afresh on each call, so a test sees the state after its last write. A
  // missing id is recorded as a failure and gives a null Json, and the test runs on.
  Json Thread(const std::string& handle, const std::string& id) {
    Json view = Ok("NoteThreads", {handle});
    for (const Json& t : view["threads"]) {
      if (t["id"] == id) return t;
    }
    ADD_FAILURE() << "no thread " << id << " in " << view.dump();
    return Json();
  }
};

TEST_F(ThreadMethodsTest, PassageThreadFromOpeningToResolution) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", kPlan}}));
  Json doc = Ok("OpenDoc", {"Plan.md"});
  const std::string h = doc["handle"];
  // "parser" stands at code points 17..23 of the body.
  Json added = Ok("AddThread", {h, doc["version"], 17, 23, "Which parser?"});
  const std::string id = added["id"];
  ASSERT_EQ(id.size(), 16u) << added.dump();
  // Compared as a whole, which also proves that no "refused" key is present.
  EXPECT_EQ(added, (Json{{"id", id}, {"stale", false}, {"lost", false}}));

  Json t = Thread(h, id);
  EXPECT_EQ(t["quote"], "parser");
  EXPECT_EQ(t["from"], 17);
  EXPECT_EQ(t["to"], 23);
  EXPECT_FALSE(t["detached"].get<bool>());
  ASSERT_EQ(t["comments"].size(), 1u);
  EXPECT_TRUE(t["comments"][0]["mine"].get<bool>());
  const std::string first = t["comments"][0]["id"];

  // Typing before the passage moves the thread with its words.
  Ok("PushEdit", {h, doc["version"], "# Plan\n\nfirst ship the parser first\n"});
  t = Thread(h, id);
  // "first " adds six code points before the passage, so 17 and 23 become 23 and 29.
  EXPECT_EQ(t["from"], 23);
  EXPECT_EQ(t["to"], 29);

  Json reply = Ok("ReplyThread", {h, id, "The new one."});
  EXPECT_EQ(reply["id"].get<std::string>().size(), 16u);
  // Edits and reactions answer the comment's id, while resolving answers the thread's.
  EXPECT_EQ(Ok("EditComment", {h, id, first, "Which parser, old or new?"})["id"], first);
  EXPECT_EQ(Ok("SetReaction", {h, id, first, "\U0001F44D", true})["id"], first);
  EXPECT_EQ(Ok("SetThreadResolved", {h, id, true})["id"], id);
  t = Thread(h, id);
  EXPECT_TRUE(t["resolved"].get<bool>());
  EXPECT_GT(t["resolvedAt"].get<int64_t>(), 0);
  ASSERT_EQ(t["comments"].size(), 2u);
  EXPECT_EQ(t["comments"][0]["text"], "Which parser, old or new?");
  EXPECT_GT(t["comments"][0]["edited"].get<int64_t>(), 0);
  ASSERT_EQ(t["comments"][0]["reactions"].size(), 1u);
  EXPECT_TRUE(t["comments"][0]["reactions"][0]["mine"].get<bool>());

  // Takes back the three changes made above, to show that each can be undone or removed on its
  // own.
  Ok("SetThreadResolved", {h, id, false});
  Ok("SetReaction", {h, id, first, "\U0001F44D", false});
  Ok("DeleteComment", {h, id, reply["id"]});
  t = Thread(h, id);
  EXPECT_FALSE(t["resolved"].get<bool>());
  EXPECT_TRUE(t["comments"][0]["reactions"].empty());
  // The deleted reply keeps its place at index 1 as an empty entry, so the list still has it.
  EXPECT_TRUE(t["comments"][1]["gone"].get<bool>());
  EXPECT_EQ(t["comments"][1]["text"], "");

  // Re-anchored on "first", measured in the current version.
  Json view = Ok("NoteThreads", {h});
  // The body now begins with "# Plan" and two line breaks, so "first" covers 8 to 13.
  EXPECT_EQ(Ok("ReattachThread", {h, view["version"], id, 8, 13})["id"], id);
  EXPECT_EQ(Thread(h, id)["quote"], "first");

  // Threads live beside the body: the note's file holds none of their words.
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nfirst ship the parser first\n");
  // Looks at the file on disk as well, since ReadNote answers only what the app hands out.
  EXPECT_EQ(FileText("Plan.md").find("Which parser"), std::string::npos);
}

TEST_F(ThreadMethodsTest, StaleAndLostWritesWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", kPlan}}));
  Json doc = Ok("OpenDoc", {"Plan.md"});
  const std::string h = doc["handle"];
  const std::string id = Ok("AddNoteThread", {h, "About all of it"})["id"];
  Json moved = Ok("PushEdit", {h, doc["version"], "# Plan\n\nship it\n"});
  // The stale checks below depend on this: if the edit had kept the version, they would be writes
  // in the current one.
  ASSERT_NE(moved["version"], doc["version"]);

  const Json stale = {{"id", ""}, {"stale", true}, {"lost", false}};
  EXPECT_EQ(Ok("AddThread", {h, doc["version"], 0, 4, "late"}), stale);
  // An empty version is answered like an outdated one, not as a bad argument.
  EXPECT_EQ(Ok("AddThread", {h, "", 0, 4, "no version"}), stale);
  EXPECT_EQ(Ok("ReattachThread", {h, doc["version"], id, 0, 4}), stale);
  Json view = Ok("NoteThreads", {h});
  // Only the note thread is left, so neither AddThread call stored anything.
  ASSERT_EQ(view["threads"].size(), 1u);
  // A thread on the whole note has no passage and shows -1; the refused ReattachThread did not
  // give it one.
  EXPECT_EQ(view["threads"][0]["from"], -1);

  const Json lost = {{"id", ""}, {"stale", false}, {"lost", true}};
  Ok("CloseDoc", {h});
  // The handle was valid until CloseDoc, so a closed handle and an empty one get the same answer.
  EXPECT_EQ(Ok("ReplyThread", {h, id, "after closing"}), lost);
  EXPECT_EQ(Ok("AddNoteThread", {"", "no handle"}), lost);
  EXPECT_EQ(Ok("SetThreadResolved", {"", id, true}), lost);
  // Reading differs from writing here: without a handle it answers an empty view, not a lost flag.
  EXPECT_EQ(Ok("NoteThreads", {""}),
            (Json{{"version", ""}, {"me", ""}, {"threads", Json::array()}}));

  // The thread store's own refusals stay errors.
  Json again = Ok("OpenDoc", {"Plan.md"});
  // The id has the usual 16 characters but names no thread. Call is used instead of Ok because the
  // error itself is being examined.
  auto none = Call("ReplyThread", {again["handle"], "0000000000000000", "to nothing"});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "notedoc: no such comment thread");
  // The array is spelled out, since a braced list around a single Json may be taken as a copy of
  // that value.
  Json fresh = Ok("NoteThreads", Json::array({again["handle"]}));
  ASSERT_EQ(fresh["threads"].size(), 1u);
  // Still one comment after reopening, so the reply sent after closing was not kept.
  EXPECT_EQ(fresh["threads"][0]["comments"].size(), 1u);
}

TEST_F(ThreadMethodsTest, PeoplesTextsReachThePageAsJsonText) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", kPlan}}));
  Json doc = Ok("OpenDoc", {"Plan.md"});
  const std::string h = doc["handle"];
  const std::string evil = "<script>alert(1)</script> & <img src=x onerror=alert(2)>";
  const std::string id = Ok("AddNoteThread", {h, evil})["id"];

  // Fetches the text method itself to see the raw answer; once parsed, the escapes would be gone.
  const appshell::TextMethod* threads = b_.FindText("NoteThreads");
  ASSERT_NE(threads, nullptr);
  auto text = (*threads)(appshell::CallContext{1}, Json::array({h}));
  ASSERT_TRUE(text.ok()) << text.error().Text();
  // Searches the whole answer, not just the comment, so no field may hold a bare "<".
  EXPECT_EQ(text->find('<'), std::string::npos) << *text;
  EXPECT_NE(text->find("\\u003cscript\\u003e"), std::string::npos) << *text;
  // Parsing gives back the exact text: it was escaped for transport, not altered or shortened.
  EXPECT_EQ(Thread(h, id)["comments"][0]["text"], evil);
}

}  // namespace
}  // namespace tavry
