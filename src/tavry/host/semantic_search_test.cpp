// Search by meaning through the program: the vault's own search and related notes asking the
// coordinator's vector cache, with a table embedder and records put in by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "reconcile/vecrank/vecrank_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using testing::MethodTableTest;

constexpr char kWarm[] = "The wood burner keeps everyone warm.";

std::string WarmNote(int i) {
  return "Day " + std::to_string(i) + " at the cabin.\n" + kWarm + "\n";
}

class SemanticSearchTest : public MethodTableTest {
 protected:
  // `related` notes holding kWarm and `others` notes about something else, all with vectors.
  void OpenVault(int related, int others) {
    std::vector<std::pair<std::string, std::string>> notes;
    for (int i = 0; i < related; ++i) notes.push_back({Warm(i), WarmNote(i)});
    for (int i = 0; i < others; ++i) {
      notes.push_back(
          {"Tax" + std::to_string(i) + ".md", "Form " + std::to_string(i) + " is due.\n"});
    }
    ASSERT_NO_FATAL_FAILURE(OpenWith(notes));
    c_ = Svc().Rt({1})->Coordinator();
    ASSERT_TRUE(c_->WaitSettled());
    vectors_ = reconcile::SemanticIndex::Of(*c_);
    ASSERT_NE(vectors_, nullptr);
    auto model = std::make_shared<vecrank::TableEmbedder>("m", 4);
    model->table["query: fireplace heat"] = {1, 0, 0, 0};
    vectors_->cache().SetEmbedder(model);
    for (int i = 0; i < related; ++i) {
      const std::string body = WarmNote(i);
      const size_t at = body.find(kWarm);
      Put(Warm(i), {1, 0, 0, 0}, at, at + sizeof(kWarm) - 1);
    }
    for (int i = 0; i < others; ++i) Put("Tax" + std::to_string(i) + ".md", {0, 1, 0, 0}, 0, 5);
  }

  static std::string Warm(int i) { return "Warm" + std::to_string(i) + ".md"; }

  void Put(const std::string& rel, std::vector<float> vec, size_t start, size_t end) {
    embed::NoteVectors nv = vecrank::TestRecord("m", {std::move(vec)});
    nv.chunks[0].start = start;
    nv.chunks[0].end = end;
    std::optional<vsync::NoteID> id = c_->notes().NoteIDForPath(rel);
    ASSERT_TRUE(id.has_value()) << rel;
    vectors_->cache().Put(*id, std::move(nv));
  }

  std::shared_ptr<reconcile::Coordinator> c_;
  reconcile::SemanticIndex* vectors_ = nullptr;
};

// A query sharing no word with the notes finds them by meaning, each with the sentence its
// vectors point at, and no more than ten such results.
TEST_F(SemanticSearchTest, AParaphraseComesBackRelatedWithItsPassage) {
  ASSERT_NO_FATAL_FAILURE(OpenVault(12, 20));
  auto results = Svc().Rt({1})->v->search().Search("fireplace heat");
  ASSERT_TRUE(results.ok()) << results.error().Text();
  int related = 0;
  for (const vault::SearchResult& r : *results) {
    if (!r.related) continue;
    related++;
    EXPECT_EQ(r.rel_path.rfind("Warm", 0), 0u) << r.rel_path;
    EXPECT_NE(r.snippet.find("keeps everyone warm"), std::string::npos) << r.snippet;
    EXPECT_GT(r.rune_end, r.rune_start) << r.rel_path;
  }
  EXPECT_EQ(related, 10);
}

// Related notes compare stored vectors with no model at all, and leave out what is linked.
TEST_F(SemanticSearchTest, RelatedNotesComeFromTheStoredVectors) {
  ASSERT_NO_FATAL_FAILURE(OpenVault(3, 2));
  vectors_->cache().SetEmbedder(nullptr);
  std::vector<vault::RelatedNote> near = Svc().Rt({1})->v->mentions().RelatedNotes(Warm(0), 5);
  ASSERT_EQ(near.size(), 2u);
  for (const vault::RelatedNote& n : near) {
    EXPECT_NE(n.rel_path, Warm(0));
    EXPECT_EQ(n.rel_path.rfind("Warm", 0), 0u) << n.rel_path;
    EXPECT_NE(n.snippet.find("keeps everyone warm"), std::string::npos) << n.snippet;
  }
}

}  // namespace
}  // namespace tavry
