// Notes and folders with histories a test writes version by version, as three people would: Ann,
// Bo and this person (on another device), with a clock the test moves. The reads are counted,
// so that a test sees what a catch-up answered from its cache.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_TEST_UTIL_H_

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/viewstate/view_state.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile::testing {

inline constexpr vsync::UserID16 kAnn{0xa1};
inline constexpr vsync::UserID16 kBo{0xb0};
inline constexpr vsync::UserID16 kMe{0xee};
// 2026-03-10 12:00 UTC.
inline constexpr int64_t kNoon = 1773144000000;
// 86,400,000 still fits the int in which the product is computed; thirty days written the same way
// (2,592,000,000) would overflow before widening.
inline constexpr int64_t kDay = 24 * 3600 * 1000;

// An in-memory vault with linear histories: `paths_` leads from a path to an id, `notes_` from the
// id to the versions and their words. Lookups by id use at(), which throws, so a note must be
// written before it is asked about by id.
class FakeCatchupSource final : public CatchupSource {
 public:
  struct Note {
    std::string rel, title;
    std::vector<vsync::Version> versions;  // bookkeeping ones too
    std::map<vsync::Hash32, std::string> words;
    uint64_t rev = 0;
    int64_t updated = 0;
  };

  // Stores a version of the note at `rel` (made on first use); `by` null for an unsigned one.
  // A bookkeeping `summary` keeps the words as they were.
  void Write(const std::string& rel, const vsync::UserID16* by, int64_t at, std::string text,
             const std::string& summary = "edit") {
    auto [it, made] = paths_.try_emplace(rel, vsync::NoteID{});
    // The size is read after the insertion, so the first note gets 1 as its leading byte. The byte
    // repeats from the 257th note on, which would then share an id with the first.
    if (made) it->second = vsync::NoteID{static_cast<uint8_t>(paths_.size()), 0x5a};
    Note& n = notes_[it->second];
    n.rel = rel;
    vsync::Version v;
    // Braces evaluate left to right, so the second byte sees the counter already raised: version
    // 300 gets 0x2c, 0x01. One byte would repeat within the 401 versions the longest test writes;
    // two keep 65,536 apart.
    v.hash =
        vsync::Hash32{static_cast<uint8_t>(++hashes_), static_cast<uint8_t>(hashes_ >> 8), 0x77};
    v.time = at;
    v.summary = summary;
    if (by != nullptr) {
      v.user = *by;
      v.is_signed = true;
    }
    // Must run before the push_back below, while back() is still the previous version. A
    // bookkeeping version that comes first has nothing to copy and keeps the text it was given.
    if (summary != "edit" && !n.versions.empty()) text = n.words[n.versions.back().hash];
    n.words[v.hash] = std::move(text);
    n.versions.push_back(v);
    // Raised for bookkeeping versions too, so an answer cached under the old revision is no longer
    // current even though History() lists nothing new.
    ++n.rev;
    n.updated = at;
  }
  vsync::NoteID IdOf(const std::string& rel) const { return paths_.at(rel); }
  Note& NoteAt_(const std::string& rel) { return notes_.at(paths_.at(rel)); }
  void AddFolder(const std::string& path) {
    // The right side of an assignment is evaluated first, so the size does not yet count this
    // folder: the first one gets "f0".
    folders_[path] = "f" + std::to_string(folders_.size());
  }

  std::optional<vsync::NoteID> NoteAt(const std::string& rel) override {
    auto it = paths_.find(rel);
    return it == paths_.end() ? std::nullopt : std::optional(it->second);
  }
  void Checkpoint(const vsync::NoteID&) override {}
  uint64_t Revision(const vsync::NoteID& note) override { return notes_.at(note).rev; }
  std::string FrontierKey(const vsync::NoteID& note) override {
    const Note& n = notes_.at(note);
    // The history never branches, so the last version is the single head. That may be a
    // bookkeeping version, which History() leaves out.
    return n.versions.empty() ? "" : base::Hex(n.versions.back().hash);
  }
  base::Result<std::vector<vsync::Version>> History(const vsync::NoteID& note) override {
    ++history_reads;
    std::vector<vsync::Version> out;
    for (const vsync::Version& v : notes_.at(note).versions) {
      if (v.summary == "edit") out.push_back(v);
    }
    return out;
  }
  base::Result<std::vector<vsync::Version>> Versions(const vsync::NoteID& note) override {
    ++version_reads;
    return notes_.at(note).versions;
  }
  std::string RecordedTitle(const std::string& rel) override {
    auto it = paths_.find(rel);
    return it == paths_.end() ? "" : notes_.at(it->second).title;
  }
  std::string TitleAtVersion(const vsync::NoteID&, const vsync::Hash32&) override {
    return "from the text";
  }
  base::Result<std::vector<std::string>> WordsAtVersions(
      const vsync::NoteID& note, const std::vector<vsync::Hash32>& versions) override {
    std::vector<std::string> out;
    for (const vsync::Hash32& v : versions) out.push_back(notes_.at(note).words.at(v));
    // Counts texts rather than calls, so a test can bound how many were loaded however they were
    // batched.
    word_reads += static_cast<int>(versions.size());
    return out;
  }
  std::string FolderIDAt(const std::string& path) override {
    auto it = folders_.find(path);
    return it == folders_.end() ? "" : it->second;
  }
  std::shared_ptr<const std::vector<vault::NoteEntry>> Notes() override {
    auto list = std::make_shared<std::vector<vault::NoteEntry>>();
    for (const auto& [id, n] : notes_) {
      list->push_back({n.rel, vsync::NoteHex(id), n.title, n.updated, 0});
    }
    return list;
  }

  std::atomic<int> history_reads{0}, version_reads{0}, word_reads{0};

 private:
  std::map<std::string, vsync::NoteID> paths_;
  std::map<vsync::NoteID, Note> notes_;
  std::map<std::string, std::string> folders_;
  int hashes_ = 0;
};

// A catch-up over a fake vault, its view state in a temporary folder, the day in UTC.
class CatchupFixture {
 public:
  CatchupFixture() {
    // Days are local calendar dates and the tests count on noon plus an hour being the same day.
    // In a zone 11.5 hours ahead, 12:00 UTC is 23:30 and that hour would cross midnight.
    setenv("TZ", "UTC", 1);
    tzset();
    auto source = std::make_unique<FakeCatchupSource>();
    // Taken before the move: `catchups` owns the source, and `src` is valid as long as it lives.
    src = source.get();
    views = FoldState::Load(dir.hidden(), nullptr, nullptr);
    catchups = std::make_unique<Catchups>(std::move(source), *views);
    catchups->SetClockForTesting([this] { return now.load(); });
    catchups->SetAuthorIndex([] {
      return CatchupAuthors{
          {{base::Hex(kAnn), "Ann"}, {base::Hex(kBo), "Bo"}, {base::Hex(kMe), "Me"}},
          {base::Hex(kMe)}};
    });
  }

  TestDir dir;
  // Declared after `dir` and before `catchups`: members are destroyed in reverse, so the catch-ups
  // go before the view state they refer to, and that before its folder.
  std::unique_ptr<FoldState> views;
  FakeCatchupSource* src = nullptr;
  std::unique_ptr<Catchups> catchups;
  std::atomic<int64_t> now{kNoon};
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_TEST_UTIL_H_
