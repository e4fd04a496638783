// The notifier and the comment lists, each beside what it cannot do without: a flush of 1,000
// changed notes in a vault of 10,000 beside one copy of the vault's records, the thread records of
// a note with 500 threads beside reading its threads, and the comments waiting for this person
// among 10,000 records holding 5,000 threads beside one pass over the same records.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <set>
#include <string>

#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/notices/comment_lists.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/notestate/thread_records.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace notedoc = tavry::notedoc;
namespace vsync = tavry::vsync;

// Builds one vault of 10,000 records in memory and one note with 500 threads, and times the
// notifier and the comment lists over them. States() makes the vault on first use; the flush, its
// baseline and, through Records(), the comment benchmarks read it. Sources() stands between that
// vault and the notifier and answers with constants or lookups in States(). The thread benchmarks
// need only Threaded(). The benchmarks leave this shared data as it was made, so their order
// doesn't alter their input.
constexpr int kNotes = 10'000;
constexpr int kPending = 1'000;
const std::string kMe(32, 'e');
const std::string kBo(32, 'b');

// The number goes into the first three bytes, highest first, so ids stay distinct below 2^24.
// Note(300) starts with 0, 1, 44. Sources() reads the third byte again to choose the watched
// notes.
vsync::NoteID Note(int i) {
  vsync::NoteID id{};
  id[0] = static_cast<uint8_t>(i >> 16);
  id[1] = static_cast<uint8_t>(i >> 8);
  id[2] = static_cast<uint8_t>(i);
  return id;
}

// A note of a busy vault: a title, a path, a thread every other note, a mention now and then.
reconcile::NoteRecord Record(int i) {
  reconcile::NoteRecord r;
  r.path = fmt::format("Folder {}/Note {}.md", i % 50, i);
  r.title = fmt::format("Note {}", i);
  r.updated_at = 1'700'000'000'000 + i;
  r.body_hash[0] = static_cast<uint8_t>(i);
  // These tests give four kinds of thread: kMe takes part and is mentioned in note 0, only takes
  // part in note 4, is only mentioned in note 10, and is neither in note 2. The 10,000 notes hold
  // 5,000 threads, 2,500 with kMe taking part and 1,000 with a mention.
  if (i % 2 == 0) {
    reconcile::ThreadRecord t;
    t.id = fmt::format("thread-{}", i);
    t.open = true;
    t.participants = {kBo, i % 4 == 0 ? kMe : kBo};
    t.count = 2;
    t.last_at = r.updated_at;
    t.last_by = kBo;
    if (i % 10 == 0) t.mentions = {kMe};
    r.threads = {t};
  }
  return r;
}

reconcile::NoteStates& States() {
  static reconcile::NoteStates* states = [] {
    auto* s = new reconcile::NoteStates;
    for (int i = 0; i < kNotes; ++i) s->Set(Note(i), Record(i));
    return s;
  }();
  return *states;
}

reconcile::NotifierSources Sources() {
  reconcile::NotifierSources s;
  // Fixed, and later than every updated_at, the last of which is 1'700'000'009'999.
  s.now = [] { return int64_t{1'800'000'000'000}; };
  // Sets no timer: a flush happens here because BM_FlushPending calls Flush itself.
  s.arm = [](std::chrono::milliseconds) {};
  s.record = [](const vsync::NoteID& n) { return States().Get(n); };
  s.records = [] { return States().All(); };
  s.self_ids = [] { return std::set<std::string>{kMe}; };
  s.others_at_heads = [](const std::set<std::string>&, const vsync::NoteID&) {
    return std::vector<std::string>{kBo};
  };
  s.clients_at_heads = [](const vsync::NoteID&) { return std::vector<std::string>{}; };
  s.name_of = [](const std::string&, const vsync::NoteID&) { return std::string("Bo"); };
  // About a third of the notes, by the low byte of the number: note 300 has 44 there, and 44 % 3
  // is 2, so it is not watched.
  s.watched = [](const vsync::NoteID& n) { return n[2] % 3 == 0; };
  s.window_focused = [] { return false; };
  s.templates_folder = [] { return std::string("Templates"); };
  s.file = [](std::vector<reconcile::Notice> n) { benchmark::DoNotOptimize(n); };
  return s;
}

void BM_FlushPending(benchmark::State& state) {
  reconcile::Notifier notifier(Sources());
  notifier.Baseline(false);
  for (auto _ : state) {
    // The step of 10 spreads the changes over the whole vault, from note 0 to note 9,990. As
    // multiples of 10, all of them have a thread that mentions kMe.
    for (int i = 0; i < kPending; ++i) notifier.NoteRemote(Note(i * (kNotes / kPending)));
    notifier.Flush();
  }
}

void BM_FlushPending_Baseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(States().All());
}

constexpr int kThreads = 500;

const notedoc::Doc& Threaded() {
  static notedoc::Doc* doc = [] {
    std::string body;
    for (int i = 0; i < kThreads; ++i) body += fmt::format("Paragraph {} of the note.\n", i);
    auto made = notedoc::New(notedoc::RandomActor(), body, "Threads.md", "");
    if (!made.ok()) std::abort();
    auto* d = new notedoc::Doc(*std::move(made));
    for (int i = 0; i < kThreads; ++i) {
      // Ranges of 9 characters, 26 apart, so none overlap. A paragraph with its newline has 25, 26
      // or 27 characters, depending on the digits of its number, so the ranges drift against the
      // paragraph starts but stay inside the body: the last ends at 12,983 of 13,390.
      auto anchor = notedoc::NewAnchor(*d, i * 26, i * 26 + 9);
      if (!anchor.ok()) std::abort();
      const std::string id = fmt::format("t{}", i);
      // The reply names the thread, so the thread has to be added first. Thread t7 gets the
      // comment t7c at 107 and the reply t7r at 207.
      if (!notedoc::AddThread(*d, id, *anchor, id + "c", kBo, 100 + i, "A remark").ok() ||
          !notedoc::AddComment(*d, id, id + "r", kMe, 200 + i, "A reply").ok()) {
        std::abort();
      }
    }
    return d;
  }();
  return *doc;
}

void BM_ThreadRecords(benchmark::State& state) {
  const notedoc::Doc& doc = Threaded();
  for (auto _ : state) benchmark::DoNotOptimize(reconcile::ThreadRecords(doc));
}

void BM_ThreadRecords_Baseline(benchmark::State& state) {
  const notedoc::Doc& doc = Threaded();
  for (auto _ : state) benchmark::DoNotOptimize(notedoc::Threads(doc));
}

// One copy kept for the whole run, so the comment benchmarks don't pay for All() on every pass.
const reconcile::RecordMap& Records() {
  static const reconcile::RecordMap* all = new reconcile::RecordMap(States().All());
  return *all;
}

void BM_CommentsForMe(benchmark::State& state) {
  const reconcile::ListSources src{
      .self = {kMe},
      .templates = "Templates",
      .name = [](const std::string&, const vsync::NoteID&) { return std::string("Bo"); },
      .role = [](const std::string&) { return std::string("writer"); }};
  for (auto _ : state) benchmark::DoNotOptimize(reconcile::CommentsIn(Records(), src));
}

void BM_CommentsForMe_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    int64_t open = 0;
    for (const auto& [note, r] : Records()) {
      // All 5,000 threads are open with a count of 2, so the sum is 10,000.
      for (const reconcile::ThreadRecord& t : r.threads) open += t.open ? t.count : 0;
    }
    benchmark::DoNotOptimize(open);
  }
}

BENCHMARK(BM_FlushPending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushPending_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadRecords_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommentsForMe)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommentsForMe_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
