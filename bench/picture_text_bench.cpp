// Reading a note's picture text once every picture has been read, its scope's derived document
// cached: NoteImageTextOf beside the floor under it, reading the same four page text attachments
// straight from the store, in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <stop_token>

#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "ocr/scripted_model_test_util.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_test_util.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::reconcile {
namespace {

constexpr int kPictures = 4;

// Members are destroyed in reverse order, so the coordinator goes before the directory its files
// lie in; `root` is built from `dir` and has to follow it.
struct Vault {
  BenchDir dir;
  std::string root = dir.path() + "/Notes";
  std::unique_ptr<Coordinator> c;
  vsync::NoteID note{};
  std::vector<vsync::AssetRef> texts;
};

// Made by the first benchmark that runs, closed by main before the program's statics go.
std::unique_ptr<Vault>& Slot() {
  static std::unique_ptr<Vault> v;
  return v;
}

// Builds the vault on the first call and returns the same one afterwards. Both benchmarks call it
// ahead of their timed loops, so the setup is not measured.
Vault& Fixture() {
  if (Slot()) return *Slot();
  Slot() = std::make_unique<Vault>();
  Vault& v = *Slot();
  {
    (void)base::MakeDirs(v.root + "/.tavry", 0755);
    (void)localsettings::Update(v.root, nullptr, [](auto& s) { s.plaintext_files = true; });
    std::string body = "# Pictures\n\n";
    for (int i = 0; i < kPictures; ++i) {
      const std::string name = "assets/p" + std::to_string(i) + ".jpg";
      Put(v.root + "/" + name, LineJpeg(40 + i, 30'720));
      body += "![p](" + name + ")\n";
    }
    Put(v.root + "/Pics.md", body);
    v.c = Coordinator::Open(v.root, {}).value();
    (void)v.c->assets().ImportNoteAssets("Pics.md");
    v.note = *Inside(*v.c).index().IDForPath("Pics.md");
    // Drains the engine until the note's text holds no link into assets/. A failed read falls back
    // to that very link text, so it counts as not yet done and the loop goes on.
    while (v.c->notes().NoteRefText("Pics.md").value_or("](assets/").find("](assets/") !=
           std::string::npos) {
      Inside(*v.c).engine().Drain();
    }
    // One scripted text for each of the kPictures pictures; the two counts go together.
    ocr::testing::ScriptedModel model({"first", "second", "third", "fourth"}, {0.9f}, true);
    std::stop_source stop;
    auto pass =
        v.c->pictures().RecognizeImages(stop.get_token(), 0, nullptr, {"scripted", &model, {}});
    // Every picture must be read by now, since the loop below takes each one's text without
    // checking for an error.
    if (pass.progress.done != kPictures) std::abort();
    for (int i = 0; i < kPictures; ++i) {
      auto text = v.c->pictures().PictureText("Pics.md", "assets/p" + std::to_string(i) + ".jpg");
      // Keeping the references here spares the baseline the lookup by path, leaving it only the
      // store's work.
      v.texts.push_back(*AssetRefOf(text.value()));
    }
  }
  return v;
}

void BM_NoteImageText(benchmark::State& state) {
  Vault& v = Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(v.c->pictures().NoteImageTextOf(v.note));
}
BENCHMARK(BM_NoteImageText)->Unit(benchmark::kMicrosecond);

void BM_PageTextsFromStoreBaseline(benchmark::State& state) {
  Vault& v = Fixture();
  for (auto _ : state) {
    std::string all;
    for (const vsync::AssetRef& ref : v.texts) {
      auto opened = v.c->assets().OpenAsset(ref);
      auto bytes = ReadWholeAsset(*opened);
      // Each attachment is decoded as well as read, and the texts are joined, so an iteration ends
      // with all four in one string.
      all += pagerender::UnmarshalIndex(*bytes)->text;
    }
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_PageTextsFromStoreBaseline)->Unit(benchmark::kMicrosecond);

// The slot is still null if no benchmark asked for the fixture, hence the check. Close runs before
// the reset destroys the coordinator and its directory.
void CloseFixture() {
  if (Slot()) (void)Slot()->c->Close();
  Slot().reset();
}

}  // namespace
}  // namespace tavry::reconcile

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::reconcile::CloseFixture)
