/*
 * Turns a JSON state file into filed suggestions in two stages. ReadRecord sorts a record into
 * decided, unreadable or open without touching anything outside it, and MoveKeptSuggestions hands
 * the open ones one by one to FileKept and tallies the outcome. The tally then decides the file's
 * fate: a single record left over keeps the whole file, including the records already filed.
 */
#include "app/kept_suggestions.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "app/sealed_state.h"
#include "app/state_json.h"
#include "base/fs.h"
#include "base/log.h"
#include "notedoc/suggestions.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/engine/threads/thread_reads.h"

namespace tavry::app {
namespace {

using nlohmann::json;

constexpr std::string_view kLabel = "state/suggestions.json";

// Starts out as unreadable, so an early return from ReadRecord counts as left over and keeps the
// file unless a kind was set on purpose.
struct KeptRecord {
  enum class Kind { kDecided, kUnreadable, kOpen } kind = Kind::kUnreadable;
  vsync::NoteID note{};
  std::string thread;
  int64_t filed_at = 0;
  notedoc::ProposedEdit edit;
};

std::optional<notedoc::Hunk> ReadHunk(const json& j) {
  if (!j.is_object()) return std::nullopt;
  std::optional<int64_t> at = JsonNumber(j, "at");
  std::optional<std::string> del = JsonText(j, "del"), ins = JsonText(j, "ins");
  if (!at || *at < 0 || !del || !ins) return std::nullopt;
  return notedoc::Hunk{*at, *std::move(del), *std::move(ins)};
}

// A record whose note, thread or hunks do not read cannot be filed: half a suggestion would
// change the note in ways nobody proposed.
KeptRecord ReadRecord(const json& j) {
  KeptRecord r;
  if (!j.is_object()) return r;
  // Tested before the other fields, so a decided record with a damaged note or hunk is still
  // skipped and does not hold the file back.
  if (!JsonText(j, "state").value_or("").empty()) {
    r.kind = KeptRecord::Kind::kDecided;
    return r;
  }
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(JsonText(j, "note").value_or(""));
  std::optional<std::string> thread = JsonText(j, "thread");
  auto hunks = j.find("hunks");
  if (!note || !thread || !reconcile::IsThreadID(*thread) || hunks == j.end() ||
      !hunks->is_array()) {
    return r;
  }
  r.note = *note;
  r.thread = *std::move(thread);
  for (const json& h : *hunks) {
    std::optional<notedoc::Hunk> hunk = ReadHunk(h);
    // A fresh record drops the hunks gathered so far: with two good hunks and a bad third, none is
    // filed.
    if (!hunk) return KeptRecord{};
    r.edit.hunks.push_back(*std::move(hunk));
  }
  // From here on a missing field gets a default and does not make the record unreadable.
  r.filed_at = JsonNumber(j, "filedAt").value_or(0);
  r.edit.base = JsonText(j, "base").value_or("");
  r.edit.summary = JsonText(j, "summary").value_or("");
  r.edit.batch = JsonText(j, "batch").value_or("");
  r.edit.via = JsonText(j, "via").value_or("");
  r.kind = KeptRecord::Kind::kOpen;
  return r;
}

}  // namespace

MovedSuggestions MoveKeptSuggestions(reconcile::SuggestedEdits& into, const std::string& hidden_dir,
                                     localsettings::Sealer* seal) {
  MovedSuggestions moved;
  const std::string path = hidden_dir + "/state/suggestions.json";
  StateRead read = ReadState(seal, path, kLabel);
  if (!read.text) return moved;
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // ends in the log line below.
  const json j = json::parse(*read.text, nullptr, false);
  auto list = j.is_object() ? j.find("suggestions") : j.end();
  if (list == j.end() || !list->is_array()) {
    base::Logf("[suggest] reading {}: no list of suggestions", kLabel);
    return moved;
  }
  for (const json& item : *list) {
    const KeptRecord r = ReadRecord(item);
    if (r.kind == KeptRecord::Kind::kDecided) continue;
    if (r.kind == KeptRecord::Kind::kUnreadable) {
      ++moved.left;
      continue;
    }
    auto filed = into.FileKept(r.note, r.thread, r.edit, r.filed_at);
    if (filed.ok()) {
      ++moved.filed;
    } else {
      ++moved.left;
      base::Logf("[suggest] moving suggestion {} into its note: {}", r.thread,
                 filed.error().Text());
    }
  }
  // An empty list, or one of decided records alone, leaves this at 0, and the file is removed.
  if (moved.left > 0) return moved;
  if (auto gone = base::Remove(path); !gone.ok()) {
    base::Logf("[suggest] removing {} once its suggestions were moved: {}", kLabel,
               gone.error().Text());
    return moved;
  }
  moved.removed = true;
  return moved;
}

}  // namespace tavry::app
