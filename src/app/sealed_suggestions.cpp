#include "app/sealed_suggestions.h"

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/path.h"
#include "statefile/statefile.h"

namespace tavry::app {
namespace {

using nlohmann::json;

constexpr std::string_view kDraftsLabel = "state/suggestdrafts.json";
constexpr std::string_view kRecordsLabel = "state/suggestions.json";

std::optional<vsync::NoteID> NoteFromHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(hex);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  vsync::NoteID note{};
  std::copy(bytes->begin(), bytes->end(), note.begin());
  return note;
}

// A field of the expected type; nothing when it is missing or of another type.
std::optional<std::string> Text(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<int64_t> Number(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}
bool Flag(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

void WriteDraft(base::JsonWriter& w, const SuggestDraft& d) {
  w.BeginObject().Field("base", d.base).Field("body", d.body);
  w.FieldUnlessEmpty("thread", d.thread).FieldUnlessEmpty("accept", d.accept);
  w.Field("at", d.at).EndObject();
}

std::optional<SuggestDraft> ReadDraft(const json& j) {
  if (!j.is_object()) return std::nullopt;
  std::optional<std::string> base = Text(j, "base"), body = Text(j, "body");
  if (!base || !body) return std::nullopt;
  return SuggestDraft{*std::move(base), *std::move(body), Text(j, "thread").value_or(""),
                      Flag(j, "accept"), Number(j, "at").value_or(0)};
}

void WriteRecord(base::JsonWriter& w, const SuggestionRecord& r) {
  const SuggestionView& v = r.view;
  w.BeginObject();
  w.Field("note", vsync::NoteHex(r.note)).Field("thread", r.thread);
  w.Field("baseBody", r.base_body).Field("filedAt", r.filed_at);
  w.Field("author", v.author).Field("base", v.base).Field("summary", v.summary);
  w.Field("batch", v.batch).Field("via", v.via).Field("hunks", v.hunks);
  w.Field("state", v.state).Field("stateBy", v.state_by).Field("stateAt", v.state_at);
  if (v.accepted) w.Field("accepted", *v.accepted);
  w.Field("edited", v.edited).Field("acceptVersion", v.accept_version);
  w.EndObject();
}

std::optional<notedoc::Hunk> ReadHunk(const json& j) {
  if (!j.is_object()) return std::nullopt;
  std::optional<int64_t> at = Number(j, "at");
  std::optional<std::string> del = Text(j, "del"), ins = Text(j, "ins");
  if (!at || *at < 0 || !del || !ins) return std::nullopt;
  return notedoc::Hunk{*at, *std::move(del), *std::move(ins)};
}

// A record whose note, thread or hunks do not read is left out whole: half a suggestion would
// change the note in ways nobody proposed.
std::optional<SuggestionRecord> ReadRecord(const json& j) {
  if (!j.is_object()) return std::nullopt;
  SuggestionRecord r;
  std::optional<vsync::NoteID> note = NoteFromHex(Text(j, "note").value_or(""));
  std::optional<std::string> thread = Text(j, "thread");
  auto hunks = j.find("hunks");
  if (!note || !thread || thread->empty() || hunks == j.end() || !hunks->is_array()) {
    return std::nullopt;
  }
  r.note = *note;
  r.thread = *std::move(thread);
  for (const json& h : *hunks) {
    std::optional<notedoc::Hunk> hunk = ReadHunk(h);
    if (!hunk) return std::nullopt;
    r.view.hunks.push_back(*std::move(hunk));
  }
  if (auto accepted = j.find("accepted"); accepted != j.end()) {
    if (!accepted->is_array()) return std::nullopt;
    r.view.accepted.emplace();
    for (const json& k : *accepted) {
      if (!k.is_number_integer()) return std::nullopt;
      r.view.accepted->push_back(k.get<int64_t>());
    }
  }
  r.base_body = Text(j, "baseBody").value_or("");
  r.filed_at = Number(j, "filedAt").value_or(0);
  SuggestionView& v = r.view;
  v.author = Text(j, "author").value_or("");
  v.base = Text(j, "base").value_or("");
  v.summary = Text(j, "summary").value_or("");
  v.batch = Text(j, "batch").value_or("");
  v.via = Text(j, "via").value_or("");
  v.state = Text(j, "state").value_or("");
  v.state_by = Text(j, "stateBy").value_or("");
  v.state_at = Number(j, "stateAt").value_or(0);
  v.edited = Flag(j, "edited");
  v.accept_version = Text(j, "acceptVersion").value_or("");
  return r;
}

}  // namespace

SealedSuggestions::SealedSuggestions(std::string me, const std::string& hidden_dir,
                                     std::shared_ptr<localsettings::Sealer> seal)
    : drafts_path_(hidden_dir + "/state/suggestdrafts.json"),
      records_path_(hidden_dir + "/state/suggestions.json"),
      seal_(std::move(seal)),
      mem_(std::move(me)) {}

std::optional<std::string> SealedSuggestions::ReadLocked(const std::string& path,
                                                         std::string_view label,
                                                         FileState& state) const {
  state.loaded = true;
  auto text = seal_ != nullptr ? seal_->Read(path, label) : base::ReadFile(path);
  if (text.ok()) return *std::move(text);
  if (base::Is(text.error(), statefile::ErrNoDeviceKey)) {
    state.locked = true;
  } else if (!base::Is(text.error(), base::ErrNotExist)) {
    base::Logf("[suggest] reading {}: {}", label, text.error().Text());
  }
  return std::nullopt;
}

void SealedSuggestions::LoadLocked() const {
  if (!drafts_.loaded) {
    if (std::optional<std::string> text = ReadLocked(drafts_path_, kDraftsLabel, drafts_)) {
      const json j = json::parse(*text, nullptr, false);
      if (j.is_object()) {
        for (const auto& [hex, value] : j.items()) {
          std::optional<vsync::NoteID> note = NoteFromHex(hex);
          std::optional<SuggestDraft> draft = ReadDraft(value);
          if (note && draft) (void)mem_.SetDraft(*note, *draft);
        }
      } else {
        base::Logf("[suggest] reading {}: not a JSON object", kDraftsLabel);
      }
    }
  }
  if (!records_.loaded) {
    if (std::optional<std::string> text = ReadLocked(records_path_, kRecordsLabel, records_)) {
      const json j = json::parse(*text, nullptr, false);
      auto list = j.is_object() ? j.find("suggestions") : j.end();
      if (list != j.end() && list->is_array()) {
        for (const json& item : *list) {
          if (std::optional<SuggestionRecord> record = ReadRecord(item)) (void)mem_.Put(*record);
        }
      } else {
        base::Logf("[suggest] reading {}: no list of suggestions", kRecordsLabel);
      }
    }
  }
}

base::Result<void> SealedSuggestions::WriteLocked(const std::string& path, std::string_view label,
                                                  const std::string& text,
                                                  const FileState& state) const {
  // Written over, a file sealed to another key would lose what it holds for good.
  if (state.locked) return statefile::ErrNoDeviceKey;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0700));
  if (seal_ != nullptr) return seal_->Write(path, label, text, 0600);
  return atomicfile::WriteFile(path, text, 0600);
}

base::Result<void> SealedSuggestions::SaveDraftsLocked() const {
  base::JsonWriter w;
  w.BeginObject();
  for (const auto& [note, draft] : mem_.Drafts()) {
    w.Key(vsync::NoteHex(note));
    WriteDraft(w, draft);
  }
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  return WriteLocked(drafts_path_, kDraftsLabel, text, drafts_);
}

base::Result<void> SealedSuggestions::SaveRecordsLocked() const {
  base::JsonWriter w;
  w.BeginObject().Field("version", 1).Key("suggestions").BeginArray();
  for (const SuggestionRecord& record : mem_.All()) WriteRecord(w, record);
  w.EndArray().EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  return WriteLocked(records_path_, kRecordsLabel, text, records_);
}

base::Result<void> SealedSuggestions::Put(const SuggestionRecord& record) {
  base::MutexLock lock(mu_);
  LoadLocked();
  TAVRY_RETURN_IF_ERROR(mem_.Put(record));
  return SaveRecordsLocked();
}

std::optional<SuggestionRecord> SealedSuggestions::Get(const vsync::NoteID& note,
                                                       const std::string& thread) const {
  base::MutexLock lock(mu_);
  LoadLocked();
  return mem_.Get(note, thread);
}

std::vector<SuggestionRecord> SealedSuggestions::All() const {
  base::MutexLock lock(mu_);
  LoadLocked();
  return mem_.All();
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
  return SaveDraftsLocked();
}

base::Result<void> SealedSuggestions::DropDraft(const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  LoadLocked();
  if (!mem_.Draft(note)) return base::Ok();
  TAVRY_RETURN_IF_ERROR(mem_.DropDraft(note));
  return SaveDraftsLocked();
}

}  // namespace tavry::app
