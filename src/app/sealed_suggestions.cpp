/*
 * Keeps the drafts in memory and mirrors them to one JSON file. Each public method takes the mutex
 * and loads the file if that has not happened yet; a change goes to memory first, and then the
 * whole set is written out again. The locked flag found at loading is passed along with every
 * save.
 */
#include "app/sealed_suggestions.h"

#include <nlohmann/json.hpp>

#include "app/sealed_state.h"
#include "app/state_json.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/mutex.h"

namespace tavry::app {
namespace {

using nlohmann::json;

constexpr std::string_view kDraftsLabel = "state/suggestdrafts.json";

void WriteDraft(base::JsonWriter& w, const SuggestDraft& d) {
  w.BeginObject().Field("base", d.base).Field("body", d.body);
  // An empty thread is left out of the file; ReadDraft gives "" for it.
  w.FieldUnlessEmpty("thread", d.thread).FieldUnlessEmpty("accept", d.accept);
  w.Field("at", d.at).EndObject();
}

std::optional<SuggestDraft> ReadDraft(const json& j) {
  if (!j.is_object()) return std::nullopt;
  std::optional<std::string> base = JsonText(j, "base"), body = JsonText(j, "body");
  // Only base and body are required; a draft lacking either is dropped whole.
  if (!base || !body) return std::nullopt;
  return SuggestDraft{*std::move(base), *std::move(body), JsonText(j, "thread").value_or(""),
                      JsonFlag(j, "accept"), JsonNumber(j, "at").value_or(0)};
}

}  // namespace

SealedSuggestions::SealedSuggestions(const std::string& hidden_dir,
                                     std::shared_ptr<localsettings::Sealer> seal)
    : path_(hidden_dir + "/state/suggestdrafts.json"), seal_(std::move(seal)) {}

void SealedSuggestions::LoadLocked() const {
  if (loaded_) return;
  // Set before the read, so a missing, locked or damaged file counts as loaded too. A later second
  // load could put old drafts from disk over newer ones in memory.
  loaded_ = true;
  StateRead read = ReadState(seal_.get(), path_, kDraftsLabel);
  locked_ = read.locked;
  if (!read.text) return;
  // With false as the last argument a syntax error throws nothing and gives a discarded value,
  // which fails the object check below.
  const json j = json::parse(*read.text, nullptr, false);
  if (!j.is_object()) {
    base::Logf("[suggest] reading {}: not a JSON object", kDraftsLabel);
    return;
  }
  for (const auto& [hex, value] : j.items()) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    std::optional<SuggestDraft> draft = ReadDraft(value);
    if (note && draft) (void)mem_.SetDraft(*note, *draft);
  }
}

base::Result<void> SealedSuggestions::SaveLocked() const {
  base::JsonWriter w;
  w.BeginObject();
  for (const auto& [note, draft] : mem_.Drafts()) {
    w.Key(vsync::NoteHex(note));
    WriteDraft(w, draft);
  }
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  return WriteState(seal_.get(), path_, kDraftsLabel, text, locked_);
}

std::optional<SuggestDraft> SealedSuggestions::Draft(const vsync::NoteID& note) const {
  base::MutexLock lock(mu_);
  LoadLocked();
  return mem_.Draft(note);
}

base::Result<void> SealedSuggestions::SetDraft(const vsync::NoteID& note,
                                               const SuggestDraft& draft) {
  base::MutexLock lock(mu_);
  LoadLocked();
  TAVRY_RETURN_IF_ERROR(mem_.SetDraft(note, draft));
  return SaveLocked();
}

base::Result<void> SealedSuggestions::DropDraft(const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  LoadLocked();
  // Returning here spares a write, and lets dropping an absent draft succeed on a locked store.
  if (!mem_.Draft(note)) return base::Ok();
  TAVRY_RETURN_IF_ERROR(mem_.DropDraft(note));
  return SaveLocked();
}

}  // namespace tavry::app
