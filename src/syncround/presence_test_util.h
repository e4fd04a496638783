// Devices of one vault in live sessions with each other, each with a sync clock the test steps,
// for the tests of presence in notes and of carried changes.
#ifndef TAVRY_SYNCROUND_PRESENCE_TEST_UTIL_H_
#define TAVRY_SYNCROUND_PRESENCE_TEST_UTIL_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "syncround/devices_test_util.h"

namespace tavry::syncround::testing {

class PresenceTest : public Devices {
 protected:
  // `count` devices, every pair in a live home-scope session, a note "Plan.md" on all of them.
  void Connect(size_t count) {
    manual_clocks_ = true;
    Make(count);
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Linked(i));
    ASSERT_TRUE(dev(0).vault->edits().CreateNote("Plan.md", "# Plan\n\nfirst words\n").ok());
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Round(i).ok());
    ASSERT_TRUE(Round(0).ok());
    const vsync::VaultID home = dev(0).vault->VaultId();
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = 0; j < count; ++j) {
        if (i == j) continue;
        ASSERT_TRUE(Eventually([&] {
          return dev(i).round().sessions().Get(home, dev(j).id()) != nullptr;
        })) << i
            << " with " << j;
      }
    }
    for (size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(Eventually([&] { return NoteOf(i).has_value(); })) << i;
      heard_.push_back(std::make_shared<std::atomic<int>>(0));
      // The hook holds its count: a message that arrives while the devices close still finds it.
      Presence(i).SetPresenceHook([n = heard_.back()] { ++*n; });
    }
  }
  PresenceInNotes& Presence(size_t i) { return dev(i).round().presence(); }
  std::optional<vsync::NoteID> NoteAt(size_t i, const std::string& rel) {
    return dev(i).vault->notes().NoteIDForPath(rel);
  }
  std::optional<vsync::NoteID> NoteOf(size_t i) { return NoteAt(i, "Plan.md"); }
  vsync::NoteID Note() { return *NoteOf(0); }
  // Moves device i's clock on by `d`.
  void Step(size_t i, std::chrono::nanoseconds d) {
    dev(i).clock->Advance(std::chrono::duration_cast<reconcile::SyncClock::Clock::duration>(d));
  }
  // Waits until device i has heard `n` messages in all.
  bool Heard(size_t i, int n) {
    return Eventually([&] { return Presence(i).HeardForTesting() >= n; }) &&
           Presence(i).HeardForTesting() == n;
  }
  std::vector<PresenceInfo> On(size_t i) { return Presence(i).NotePresence(Note()); }

  std::vector<std::shared_ptr<std::atomic<int>>> heard_;
};

}  // namespace tavry::syncround::testing

#endif  // TAVRY_SYNCROUND_PRESENCE_TEST_UTIL_H_
