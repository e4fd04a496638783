// How a peer's key generation is judged against this device's, and named, by the home membership.
#include "reconcile/coordinator/sync/apart.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using notedoc::testing::Cast;

// Flattens a record to one string, the peer's generation before ours, so that a single comparison
// covers every field as well as the lack of a record.
std::string Describe(const std::optional<Apart>& a) {
  if (!a) return "none";
  return fmt::format("{} {}/{}{}{}", a->device, a->theirs, a->ours, a->behind ? " behind" : "",
                     a->revoked ? " revoked" : "");
}

// The hex must parse as an id, since the result is dereferenced without a check.
vsync::DeviceID Id(const std::string& hex) { return *vsync::ParseNoteIDHex(hex); }

TEST(JudgeApart, ByGenerationAndHowTheHomeMembershipListsThePeer) {
  Cast cast;
  // Admin's device revoked, reader's revocation forged, writer's device named.
  const notedoc::Doc home = cast.WithRevokedDevices();
  // Absent from the home document, so its label falls back to the first 8 digits, "01234567".
  const std::string unknown = "0123456789abcdef0123456789abcdef";
  struct Row {
    const char* name;
    const crdt::Doc* doc;
    std::string device;
    // Against ours at 4, a 5 puts this device behind, a 3 the peer, and a 4 neither.
    int64_t theirs;
    std::string want;  // with ours at 4
  } rows[] = {
      {"a named peer ahead", &home, cast.writer.device, 5, "Phone 5/4 behind"},
      {"a named peer behind", &home, cast.writer.device, 3, "Phone 3/4"},
      {"the same generation clears", &home, cast.writer.device, 4, "none"},
      {"an unnamed peer, its forged revocation not read", &home, cast.reader.device, 3,
       cast.reader.device.substr(0, 8) + " 3/4"},
      {"a revoked peer behind clears", &home, cast.admin.device, 3, "none"},
      {"a revoked peer ahead is still recorded", &home, cast.admin.device, 5,
       cast.admin.device.substr(0, 8) + " 5/4 behind"},
      {"an unlisted peer behind clears", &home, unknown, 3, "none"},
      {"an unlisted peer ahead", &home, unknown, 5, "01234567 5/4 behind"},
      {"no document: behind clears", nullptr, cast.writer.device, 3, "none"},
      {"no document: ahead, by its digits", nullptr, cast.writer.device, 5,
       cast.writer.device.substr(0, 8) + " 5/4 behind"},
  };
  for (const Row& row : rows) {
    // Both steps run in turn, so a row tests label and listing together. The revoked admin device
    // at 3 is not listed and gives none; at 5 the test 4 < 5 returns a record before the listing
    // is looked at. Without a document the writer's device loses both its name and its listing, so
    // the 3 that gave "Phone 3/4" gives none.
    const ManifestEntry peer = ManifestDevice(row.doc, Id(row.device));
    EXPECT_EQ(Describe(JudgeApart(4, row.theirs, peer)), row.want) << row.name;
  }
}

}  // namespace
}  // namespace tavry::reconcile
