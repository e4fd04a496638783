/*
 * Sorts the rejections that verify under the given founder into two maps: a membership document
 * gets a count, another note gets its decoded hashes. Keys that do not decode are dropped without
 * an error.
 */
#include "people/revocation/rejected_records.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/crypto.h"
#include "notedoc/manifest/rejections.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// Empty unless the text is 64 hex digits, so the copy below fills the 32-byte array exactly.
std::optional<vsync::Hash32> HashOf(const std::string& hex) {
  if (hex.size() != 64) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(hex);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  vsync::Hash32 h{};
  std::copy(bytes->begin(), bytes->end(), h.begin());
  return h;
}

bool IsMembershipDocument(const vsync::NoteID& note) {
  return note == vsync::kHomeManifestID || vsync::IsScopeManifest(note);
}

}  // namespace

RejectedRecords RejectionsToTakeUp(const crdt::Reader& doc, const notedoc::ByteString& founder) {
  RejectedRecords out;
  for (const auto& [note_hex, rejected] : notedoc::RejectionsUnder(doc, founder)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(note_hex);
    if (!note || note_hex.size() != 32) continue;
    if (IsMembershipDocument(*note)) {
      out.passed_over[*note] = rejected.size();
      continue;
    }
    // The entry is made before its hashes are decoded, so a note whose hashes all fail keeps an
    // empty list.
    std::vector<vsync::Hash32>& hashes = out.notes[*note];
    for (const auto& [hash_hex, r] : rejected) {
      if (std::optional<vsync::Hash32> h = HashOf(hash_hex)) hashes.push_back(*h);
    }
  }
  return out;
}

}  // namespace tavry::membership
