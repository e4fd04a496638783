// The reading state of a person between their devices as they meet it: A and B paired by the link
// A's page shows, services of their own over identity folders of their own in this process,
// syncing with the dev node over TLS. What A clears reaches B over their live session, and reaches
// it when it opens after it was closed meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <string>

#include "base/clock.h"
#include "identity/personal_vault.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/notices.h"
#include "tavry/host/paired_devices_test_util.h"
#include "tavry/host/vault_open.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using reconcile::Coordinator;
using reconcile::Notice;
using reconcile::Notices;
using testing::kDeviceWait;
using testing::NoteName;
using testing::Within;

class ReadingState : public testing::PairedDevicesTest {
 protected:
  void SetUp() override {
    PairedDevicesTest::SetUp();
    if (HasFatalFailure()) return;
    const auto paired = Paired(2);
    a_vault_ = paired.first;
    b_vault_ = paired.second;
    ASSERT_TRUE(a_vault_ && b_vault_);
    // B's records reach A by B's mailbox, quick until the devices took each other in; then it
    // waits its quarter of an hour again, so that only B's opening reads A's slot below.
    b_->identity->PersonMailboxFast(kDeviceWait);
    ASSERT_TRUE(Within(kDeviceWait, [&] { return InSession(*a_vault_, *b_vault_); }))
        << "A and B hold a live session";
    b_->identity->PersonMailboxFast(std::chrono::seconds(0));
  }

  std::string NoteHex(int i) const {
    return vsync::NoteHex(*a_vault_->notes().NoteIDForPath(NoteName(i)));
  }
  bool Filed(Coordinator& vault, const std::string& key) const {
    for (const Notice& n : Notices::Of(vault).Filed()) {
      if (n.key == key) return true;
    }
    return false;
  }
  // The same two notices on both devices, older than the note's text (a clear covers the notices
  // up to the note's latest activity): a reply in note `i`, and a share.
  void FileOnBoth(int i, const std::string& share) {
    const int64_t at = base::NowUnixMillis() - 3600 * 1000;
    const std::string note = NoteHex(i);
    for (Coordinator* v : {a_vault_.get(), b_vault_.get()}) {
      Notices::Of(*v).Add({{.kind = "reply", .key = "reply:" + note, .note = note, .at = at},
                           {.kind = "share", .key = share, .at = at}});
    }
  }
  static identity::PersonalCarry& Carry(Coordinator& vault) {
    return identity::PersonalVault::Of(vault)->carry();
  }

  // B's vault closed through its service, as the vault menu closes it, and opened again.
  void CloseB() {
    std::promise<void> closed;
    b_->svc->StopVault(b_->svc->RuntimeByRoot(b_path_), [&closed] { closed.set_value(); });
    closed.get_future().wait();
    b_vault_.reset();
  }
  void OpenB() {
    auto opened = b_->svc->opening().OpenVault({1}, b_path_);
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    b_vault_ = b_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
    ASSERT_TRUE(b_vault_);
  }

  std::shared_ptr<Coordinator> a_vault_, b_vault_;
};

TEST_F(ReadingState, ClearsReachThePairedDeviceLiveAndFromTheSlotWhenItOpens) {
  // The first device to carry makes the key; it reaches B with the person set.
  const auto key = Carry(*a_vault_).PersonalKey(true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(Within(kDeviceWait, [&] { return Carry(*b_vault_).PersonalKey(false) == key; }))
      << "B holds the vault's personal key";

  FileOnBoth(0, "share:one");
  Notices::Of(*a_vault_).MarkNoteSeen(*a_vault_->notes().NoteIDForPath(NoteName(0)));
  Notices::Of(*a_vault_).MarkNoticeSeen("share:one");
  EXPECT_TRUE(Within(kDeviceWait, [&] { return Notices::Of(*b_vault_).Filed().empty(); }))
      << "B's inbox drops what A cleared";

  // B is closed while A clears another notice and stops being the active application; B drops
  // it soon after it opens: from A's slot, which its opening reads, or from A's live send, which
  // no session took while B was away.
  FileOnBoth(1, "share:two");
  CloseB();
  const uint64_t puts = node_.node->recovery().Requests("put");
  Notices::Of(*a_vault_).MarkNoteSeen(*a_vault_->notes().NoteIDForPath(NoteName(1)));
  a_->svc->sync().SetSyncActive(false);
  ASSERT_TRUE(Within(kDeviceWait, [&] { return node_.node->recovery().Requests("put") > puts; }));
  OpenB();
  const auto opened = std::chrono::steady_clock::now();
  EXPECT_TRUE(Within(kDeviceWait, [&] { return !Filed(*b_vault_, "reply:" + NoteHex(1)); }))
      << "B takes A's clear when it opens";
  std::cout << "B took A's clear "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - opened)
                   .count()
            << " ms after it opened\n";
  EXPECT_TRUE(Filed(*b_vault_, "share:two"));
}

}  // namespace
}  // namespace tavry
