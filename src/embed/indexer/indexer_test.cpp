// Passes of the note indexer over a source, store and models held in memory.
#include "embed/indexer/indexer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tavry::embed {
namespace {

// Two hashes made here differ only in their first byte. Hash(0) would equal a value-initialised
// ChunkHash, so the tests number their notes from 1.
ChunkHash Hash(uint8_t n) {
  ChunkHash h{};
  h[0] = n;
  return h;
}

// Plays the note source and the stale-mark source in one object. The tests edit its public fields
// between passes to change what the next pass sees.
class FakeSource : public Source, public StaleSource {
 public:
  // Not ready is nullopt rather than an empty list, since an empty list would say that there are
  // no notes and make every stored record an orphan.
  std::optional<std::vector<Ref>> Refs() override {
    if (!ready) return std::nullopt;
    return refs;
  }
  // A note can be listed in `refs` and still have no body here: the "gone" note is pushed into
  // `refs` directly instead of through Add.
  std::optional<std::string> Body(const std::string& id) override {
    auto it = bodies.find(id);
    if (it == bodies.end()) return std::nullopt;
    return it->second;
  }
  // Hands the marks over and leaves the list empty, so a mark is reported once and does not drop
  // the rebuilt record again in a later pass.
  std::vector<std::string> Stale() override { return std::exchange(stale, {}); }

  // The hash is picked by the test, not computed from `body`, so the two can be varied
  // independently. Adding an id twice would list it twice but keep only the last body.
  void Add(const std::string& id, uint8_t hash, std::string body) {
    refs.push_back({id, "T", Hash(hash)});
    bodies[id] = std::move(body);
  }

  bool ready = true;
  std::vector<Ref> refs;
  std::map<std::string, std::string> bodies;
  std::vector<std::string> stale;
};

// Keeps records in memory and counts the traffic, so that a test can tell a record that was left
// alone from one that was rewritten with the same content.
class FakeStore : public Store {
 public:
  std::optional<NoteVectors> Load(const std::string& id) override {
    loads++;
    auto it = records.find(id);
    if (it == records.end()) return std::nullopt;
    return it->second;
  }
  base::Result<void> Save(const std::string& id, const NoteVectors& record) override {
    if (refuse.contains(id)) return base::Error::New("disk full");
    records[id] = record;
    saves++;
    return base::Ok();
  }
  // Logs the id even if it had no record, so `deleted` shows the calls made, in order, and not
  // just the records lost.
  base::Result<void> Delete(const std::string& id) override {
    records.erase(id);
    deleted.push_back(id);
    return base::Ok();
  }
  // The ids are copied out in map order, so a caller may delete records while it walks the list.
  std::vector<std::string> IDs() override {
    std::vector<std::string> ids;
    for (const auto& [id, r] : records) ids.push_back(id);
    return ids;
  }

  std::map<std::string, NoteVectors> records;
  std::set<std::string> refuse;
  std::vector<std::string> deleted;
  int loads = 0;
  int saves = 0;
};

// Gives each text the vector {1, length in bytes} and logs the text in `embedded`, which lets the
// tests see which chunks were sent to the model and which vectors were reused.
class FakeEmbedder : public Embedder {
 public:
  explicit FakeEmbedder(std::string id) : id_(std::move(id)) {}
  int Dims() const override { return 2; }
  std::string ModelID() const override { return id_; }
  Prefixes GetPrefixes() const override { return {"query: ", "passage: "}; }
  base::Result<std::vector<std::vector<float>>> Embed(
      const std::vector<std::string>& texts) override {
    // Runs before any text is embedded, so a test can change the world, such as its clock, while a
    // batch is under way.
    if (during) during();
    std::vector<std::vector<float>> out;
    for (const std::string& t : texts) {
      // One bad text fails the whole call. Texts ahead of it in the batch are already in
      // `embedded`, though their vectors are lost.
      if (t.find("poison") != std::string::npos) return base::Error::New("model failed");
      embedded.push_back(t);
      out.push_back({1, float(t.size())});
    }
    return out;
  }
  std::vector<std::string> embedded;
  std::function<void()> during;

 private:
  std::string id_;
};

// Has three dimensions where FakeEmbedder has two. The leading 1 keeps the input to Quantize from
// being all zeros, whatever the text.
class FakeStatic : public StaticEmbedder {
 public:
  explicit FakeStatic(std::string id) : id_(std::move(id)) {}
  int Dims() const override { return 3; }
  Vector Embed(std::string_view text) const override {
    return Quantize(std::vector<float>{1, 0, float(text.size())});
  }
  std::string ModelID() const override { return id_; }

 private:
  std::string id_;
};

constexpr PassClock::time_point kNoDeadline{};

// A record without chunks, enough where a pass compares only ids and hashes. With `body` left out
// the hash is all zeros and matches no note added under Hash(1).
NoteVectors Record(std::string model, ChunkHash body = {}) {
  NoteVectors nv;
  nv.model_id = std::move(model);
  nv.dims = 2;
  nv.body_hash = body;
  return nv;
}

// The indexer holds references to `source` and `store`, so they are declared before `ix`: members
// are built in this order and destroyed in reverse. A Rig must stay where it was built.
struct Rig {
  FakeSource source;
  FakeStore store;
  std::shared_ptr<FakeEmbedder> model = std::make_shared<FakeEmbedder>("e5");
  std::unique_ptr<Indexer> ix = NewIndexer(source, store, model);
  base::Result<PassStats> Pass(PassClock::time_point deadline = kNoDeadline) {
    return ix->Pass(std::stop_token(), deadline);
  }
};

TEST(IndexerPass, NotReadyOrWithoutAnyModel) {
  Rig r;
  // A source that cannot list its notes yet is no error; `done` stays false to tell the caller
  // that the pass settled nothing.
  r.source.ready = false;
  base::Result<PassStats> s = r.Pass();
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->done);
  EXPECT_EQ(s->indexed, 0);

  // Neither model fails even when every note is current.
  FakeSource source;
  FakeStore store;
  source.Add("a", 1, "alpha\n");
  store.records["a"] = Record("e5", Hash(1));
  base::Result<PassStats> none = NewIndexer(source, store, nullptr)->Pass({}, kNoDeadline);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::Is(none.error(), ErrNoModel));
}

TEST(IndexerPass, CurrencyAbsentNotesAndOrphans) {
  Rig r;
  r.source.Add("zero", 1, "alpha\n");
  r.store.records["zero"] = Record("e5");           // a bad body hash
  r.source.refs.push_back({"gone", "T", Hash(2)});  // no record, no body
  r.store.records["orphan"] = Record("e5");
  base::Result<PassStats> s = r.Pass();
  ASSERT_TRUE(s.ok()) << s.error().Text();
  // Two notes are listed but only "zero" counts. "gone" is neither indexed nor set aside, and does
  // not keep the pass from being done.
  EXPECT_EQ(s->indexed, 1);
  EXPECT_EQ(s->set_aside, 0);
  EXPECT_TRUE(s->done);
  EXPECT_EQ(r.store.records.at("zero").body_hash, Hash(1));
  EXPECT_EQ(r.store.deleted, std::vector<std::string>{"orphan"});

  // Current notes cost no store read; the absent one is asked for its body again, not the store.
  const int loads = r.store.loads;
  s = r.Pass();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->indexed, 1);
  EXPECT_EQ(r.store.loads, loads);
}

TEST(IndexerPass, FailingNotesAreSetAside) {
  Rig r;
  r.source.Add("a", 1, "alpha\n");
  r.source.Add("b", 2, "poison\n");
  r.source.Add("c", 3, "gamma\n");
  base::Result<PassStats> s = r.Pass();
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_TRUE(s->done);
  // "c" comes after the failing "b" and is still indexed, so one bad note does not end the pass.
  EXPECT_EQ(s->indexed, 2);
  EXPECT_EQ(s->set_aside, 1);
  const size_t embedded = r.model->embedded.size();
  s = r.Pass();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->set_aside, 1);
  EXPECT_EQ(r.model->embedded.size(), embedded);  // not tried again

  // With no note current and each one failing, the pass itself fails, and its error names the
  // first note in list order.
  Rig all;
  all.source.Add("x", 1, "poison one\n");
  all.source.Add("y", 2, "poison two\n");
  base::Result<PassStats> failed = all.Pass();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "note x: model failed");
}

TEST(IndexerPass, Deadlines) {
  FakeSource source;
  FakeStore store;
  auto model = std::make_shared<FakeEmbedder>("e5");
  // Starts an hour past the clock's epoch so that no deadline below can equal time_point{}, which
  // would mean none.
  PassClock::time_point now = PassClock::time_point() + std::chrono::hours(1);
  // The clock reads `now` by reference, so assigning to it moves the indexer's time without
  // sleeping.
  Indexer ix(source, store, model, [&now] { return now; });
  source.Add("a", 1, "alpha\n");
  source.Add("b", 2, "beta\n");
  store.records["orphan"] = NoteVectors{};
  base::Result<PassStats> s = ix.Pass({}, now - std::chrono::seconds(1));
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->done);
  EXPECT_EQ(store.saves, 0);
  EXPECT_EQ(store.deleted, std::vector<std::string>{"orphan"});  // the sweeps still ran

  // The deadline passes while the first note embeds: it is saved, then the pass stops.
  const PassClock::time_point deadline = now + std::chrono::seconds(2);
  // The deadline is 2 s ahead and the hook jumps to 3 s during the batch of "a". That note is
  // finished, "b" is not begun, and so one save and `done` false are expected.
  model->during = [&] { now = deadline + std::chrono::seconds(1); };
  s = ix.Pass({}, deadline);
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->done);
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(s->indexed, 1);
}

TEST(IndexerPass, ModelChangesAndReuse) {
  FakeSource source;
  FakeStore store;
  source.Add("a", 1, "alpha\n\nbeta paragraph\n");
  auto old_model = std::make_shared<FakeEmbedder>("e5");
  auto ix = NewIndexer(source, store, old_model);
  ix->SetStatic(std::make_shared<FakeStatic>("s1"));
  ASSERT_TRUE(ix->Pass({}, kNoDeadline).ok());
  // The count is read from the record rather than written down, so the test does not depend on how
  // the body is split into chunks.
  const size_t chunks = store.records.at("a").chunks.size();
  ASSERT_EQ(old_model->embedded.size(), chunks);
  EXPECT_EQ(old_model->embedded[0].rfind("passage: ", 0), 0u);

  // A new static model: every note stale, every model vector reused.
  auto same = std::make_shared<FakeEmbedder>("e5");
  // A fresh indexer remembers nothing of the earlier pass, so what it reuses can come only from
  // the stored record.
  auto again = NewIndexer(source, store, same);
  again->SetStatic(std::make_shared<FakeStatic>("s2"));
  base::Result<PassStats> s = again->Pass({}, kNoDeadline);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(store.saves, 2);
  EXPECT_TRUE(same->embedded.empty());
  EXPECT_EQ(store.records.at("a").static_id, "s2");

  // A new model id: nothing reused.
  auto other = std::make_shared<FakeEmbedder>("bge");
  ASSERT_TRUE(NewIndexer(source, store, other)->Pass({}, kNoDeadline).ok());
  // The body has not changed, so a count equal to the first pass means that each chunk was
  // embedded anew.
  EXPECT_EQ(other->embedded.size(), chunks);
}

TEST(IndexerPass, StaticOnlyRecordsAreRedoneOnceAModelArrives) {
  FakeSource source;
  FakeStore store;
  source.Add("a", 1, "alpha\n");
  source.Add("b", 2, "beta\n");
  auto light = NewIndexer(source, store, nullptr);
  light->SetStatic(std::make_shared<FakeStatic>("s1"));
  ASSERT_TRUE(light->Pass({}, kNoDeadline).ok());
  EXPECT_EQ(store.records.at("a").dims, 0);
  EXPECT_TRUE(store.records.at("a").chunks[0].vec.Zero());
  EXPECT_FALSE(store.records.at("a").chunks[0].svec.Zero());

  auto model = std::make_shared<FakeEmbedder>("e5");
  // Bodies and static id are the same as before. The missing model id alone has to make both notes
  // stale, or they would never gain model vectors.
  auto full = NewIndexer(source, store, model);
  full->SetStatic(std::make_shared<FakeStatic>("s1"));
  base::Result<PassStats> s = full->Pass({}, kNoDeadline);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->indexed, 2);
  EXPECT_EQ(store.records.at("b").model_id, "e5");
}

// Giving way is not a failure: the pass returns stats with `gave_way` set, and the interrupted
// note leaves no partial record behind.
TEST(IndexerPass, StandingDownBeforeABatchSavesNothing) {
  Rig r;
  r.source.Add("a", 1, "alpha\n");
  int asked = 0;
  r.ix->SetStandDown([&] { return ++asked > 1; });  // not before the note, before its batch
  base::Result<PassStats> s = r.Pass();
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_TRUE(s->gave_way);
  EXPECT_FALSE(s->done);
  EXPECT_EQ(r.store.saves, 0);
}

TEST(IndexerPass, StaleMarksDropRecords) {
  Rig r;
  r.source.Add("a", 1, "alpha\n");
  ASSERT_TRUE(r.Pass().ok());
  // Neither hash nor model has changed, so only the mark can cause the second save. If the indexer
  // went on remembering "a" as current after the delete, the record would stay missing.
  r.source.stale = {"a"};
  base::Result<PassStats> s = r.Pass();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(r.store.deleted, std::vector<std::string>{"a"});
  EXPECT_EQ(r.store.saves, 2);  // indexed again in the same pass
}

}  // namespace
}  // namespace tavry::embed
