// Keeping a copy of what is about to leave the vault, and taking set-aside notes back.
#include "reconcile/coordinator/files/salvage.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "absl/strings/ascii.h"
#include "atomicfile/atomicfile.h"
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/vaultdir/state_seal.h"
#include "reconcile/vaultdir/vault_lock.h"

namespace tavry::reconcile {
namespace {

// Keeps one folder per note under the salvage directory, named by the note's hex id, with the
// chunks moved out of the store, a sealed note.json saying why, and at times the text of the
// note's file. SalvageBox fills, lists, recovers and discards these folders through the open
// vault, while SalvagedIn and RecoverIn work from a folder path alone. Separately, NoteShared
// saves the time of the last sharing, and SalvageBeforeWipe compares it with each record to choose
// the notes it writes out as plain files.
constexpr int kMaxSetAsideFiles = 1000;

// "file" when the salvage folder `dir` holds none yet, else the first free "file-N".
base::Result<std::string> FreeFileName(const std::string& dir) {
  if (!base::Lstat(dir + "/file").ok()) return std::string("file");
  for (int n = 2; n <= kMaxSetAsideFiles; ++n) {
    std::string name = "file-" + std::to_string(n);
    if (!base::Lstat(dir + "/" + name).ok()) return name;
  }
  return base::Error::New(dir + " holds " + std::to_string(kMaxSetAsideFiles) +
                          " files set aside already");
}

constexpr std::string_view kNoteLabel = "salvage/note.json";
constexpr int64_t kSharedAtStep = 60000;

base::Error NotANoteID(const std::string& id) {
  return base::Error::New("not a note id: " + base::Quote(id));
}

int64_t DirModTime(const std::string& path) {
  auto st = base::Lstat(path);
  return st.ok() ? base::ModTimeMillis(*st) : 0;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// After the note's history went back into the store: the folder goes, unless it keeps the last
// text of the note's file that the sweep took out of the vault folder. That text may hold an edit
// the history never took in, so it stays, with its record, until the user discards it.
base::Result<void> ClearRecovered(const std::string& dir) {
  auto kept = base::Lstat(dir + "/file");
  if (!kept.ok()) {
    // Only a plain not-found proves there is no kept text. On another error the folder stays,
    // since removing it could destroy that text unseen.
    if (base::Is(kept.error(), base::ErrNotExist)) return base::RemoveAll(dir);
    return kept.error();
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> names, base::ReadDirNames(dir));
  for (const std::string& name : names) {
    if (name == "file" || name == "note.json") continue;
    TAVRY_RETURN_IF_ERROR(base::RemoveAll(dir + "/" + name));
  }
  return base::Ok();
}

}  // namespace

// Empty path, title and scope are left out, and ParseSalvaged accepts a missing key, so a record
// comes back as it was written. WriteJson uses the same keys and omissions; a new field belongs in
// all three.
std::string SalvagedJson(const Salvaged& s) {
  nlohmann::ordered_json j;
  j["note"] = s.note;
  j["why"] = s.why;
  if (!s.path.empty()) j["path"] = s.path;
  if (!s.title.empty()) j["title"] = s.title;
  if (!s.scope.empty()) j["scope"] = s.scope;
  j["at"] = s.at;
  j["bytes"] = s.bytes;
  return j.dump(2);
}

void WriteJson(base::JsonWriter& w, const Salvaged& s) {
  w.BeginObject();
  w.Field("note", s.note).Field("why", s.why);
  w.FieldUnlessEmpty("path", s.path).FieldUnlessEmpty("title", s.title);
  w.FieldUnlessEmpty("scope", s.scope);
  w.Field("at", s.at).Field("bytes", s.bytes);
  w.EndObject();
}

// Missing keys keep their defaults, but one key of the wrong type refuses the whole record: {"at":
// 5} parses with an empty note, while {"at": "5"} and {"at": 5.0} give nullopt.
std::optional<Salvaged> ParseSalvaged(std::string_view json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Salvaged s;
  auto text = [&](const char* key, std::string& into) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  auto number = [&](const char* key, int64_t& into) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number_integer()) return false;
    into = it->get<int64_t>();
    return true;
  };
  if (!text("note", s.note) || !text("why", s.why) || !text("path", s.path) ||
      !text("title", s.title) || !text("scope", s.scope) || !number("at", s.at) ||
      !number("bytes", s.bytes)) {
    return std::nullopt;
  }
  return s;
}

int64_t BytesUnder(const std::string& dir) {
  int64_t total = 0;
  (void)base::WalkTree(
      dir,
      [&](const std::string&, const struct stat& st) {
        if (S_ISREG(st.st_mode)) total += st.st_size;
        return S_ISDIR(st.st_mode);
      },
      base::WalkErrors::kSkip);
  return total;
}

std::vector<Salvaged> ListSalvaged(const std::string& salvage_dir, localsettings::Sealer* seal) {
  std::vector<Salvaged> out;
  auto names = base::ReadDirNames(salvage_dir);
  if (!names.ok()) return out;
  for (const std::string& name : *names) {
    const std::string dir = salvage_dir + "/" + name;
    auto st = base::Lstat(dir);
    if (!st.ok() || !S_ISDIR(st->st_mode)) continue;
    const std::string record = dir + "/note.json";
    auto bytes = seal ? seal->Read(record, kNoteLabel) : base::ReadFile(record);
    // A record that reads but does not parse leaves its folder out of the list. Only one that
    // cannot be read goes on to the entry built below from the folder's name, time and size, whose
    // empty why keeps ExpirePurgedElsewhere from discarding it.
    if (bytes.ok()) {
      if (auto s = ParseSalvaged(*bytes)) out.push_back(*std::move(s));
      continue;
    }
    if (!vsync::ParseNoteIDHex(name)) continue;  // "files", "chunks" and the like
    Salvaged s;
    s.note = name;
    absl::AsciiStrToLower(&s.note);
    s.at = DirModTime(dir);
    s.bytes = BytesUnder(dir);
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Salvaged& a, const Salvaged& b) { return a.at > b.at; });
  return out;
}

std::vector<Salvaged> SalvagedIn(const std::string& folder) {
  StateSeal seal(folder + "/.tavry");
  return ListSalvaged(folder + "/.tavry/salvage", &seal);
}

base::Result<void> RecoverIn(const std::string& folder, const std::string& id) {
  auto note = vsync::ParseNoteIDHex(id);
  if (!note) return NotANoteID(id);
  const std::string dir = folder + "/.tavry/salvage/" + id;
  if (!base::Lstat(dir).ok()) return base::Error::New("nothing set aside under " + id);
  // A running program keeps the store's packs and index open and would write over the readmitted
  // note's files, or lose them from its index, at its next flush.
  TAVRY_ASSIGN_OR_RETURN(VaultLockPtr lock, LockVault(folder + "/.tavry"));
  vsync::FSBlobStore blobs(folder + "/.tavry/sync");
  base::Result<void> done = blobs.ReadmitNote(*note, dir);
  // The set-aside copy is cleared only once the store has the note back; after a failed
  // readmission this leaves the folder alone.
  if (done.ok()) done = ClearRecovered(dir);
  lock->Release();
  return done;
}

std::string SalvageBox::SalvageDir() const { return cx_.cfg_dir + "/salvage"; }

// The path and title come from the note's state record, so a caller must forget that only
// afterwards, as ApplyPurge does. If writing note.json fails, the chunks have moved already: the
// caller gets an error, and a folder without a record is listed with no reason.
base::Result<void> SalvageBox::SetAside(const std::string& why, const vsync::NoteID& note) {
  Salvaged s = RecordFor(why, 0, note);
  const std::string dir = SalvageDir() + "/" + s.note;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  if (auto moved = cx_.docs->whole_notes().SetAsideNote(note, dir); !moved.ok()) {
    return base::Error::Wrap(fmt::format("setting note {} aside: ", vsync::ShortHex(note)),
                             moved.error());
  }
  s.bytes = BytesUnder(dir);
  return cx_.seal->Write(dir + "/note.json", kNoteLabel, SalvagedJson(s), 0600);
}

// The copy is written inside the callback, and its failure goes back to WithdrawFile as an error.
// No note.json is written, so a folder holding only such files is listed by its name with no
// reason.
base::Result<void> SalvageBox::SetNoteFileAside(
    const vsync::NoteID& note, const std::function<bool(const std::string&)>& owns) {
  const std::string hex = vsync::NoteHex(note);
  const std::string dir = SalvageDir() + "/" + hex;
  return cx_.engine->incoming().WithdrawFile(
      note, owns, [&](std::string_view bytes) -> base::Result<void> {
        TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
        // A note withdrawn again (its starting point landed anew) keeps the file set aside the
        // first time, which may hold an edit nothing else does; the later one goes beside it.
        TAVRY_ASSIGN_OR_RETURN(std::string name, FreeFileName(dir));
        return cx_.seal->Write(dir + "/" + name, "salvage/" + hex + "/" + name, bytes, 0600);
      });
}

// The state is forgotten only after the engine has let go; on an error the record stays and the
// note is still known.
base::Result<void> SalvageBox::LetGo(const vsync::NoteID& note) {
  TAVRY_RETURN_IF_ERROR(cx_.engine->incoming().LetGo(note));
  cx_.states.Forget(note);
  vault_.TouchIndex();
  return base::Ok();
}

// Why the note's salvage folder holds what it does, with the path and title of the note's record
// as it stands.
Salvaged SalvageBox::RecordFor(std::string why, int64_t bytes, const vsync::NoteID& note) const {
  Salvaged s;
  s.note = vsync::NoteHex(note);
  s.why = std::move(why);
  if (auto rec = cx_.states.Get(note)) {
    s.path = rec->path;
    s.title = rec->title;
  }
  s.at = NowMs();
  s.bytes = bytes;
  return s;
}

// Gives back the path even when the folder or the record could not be made, so a returned path
// does not prove that the folder exists.
std::string SalvageBox::SalvageDirForCut(const vsync::NoteID& note) {
  const std::string dir = SalvageDir() + "/" + vsync::NoteHex(note);
  if (!base::MakeDirs(dir, 0700).ok()) return dir;
  // The first reason stands: a note set aside earlier as purged elsewhere keeps that record and
  // its expiry.
  if (base::Lstat(dir + "/note.json").ok()) return dir;
  const Salvaged s = RecordFor("history cut on another device", 0, note);
  (void)cx_.seal->Write(dir + "/note.json", kNoteLabel, SalvagedJson(s), 0600);
  return dir;
}

// Call it once the cut history is in dir, because the size is measured here. Unlike
// SalvageDirForCut it writes its record without looking for an earlier one, and a failure is only
// logged.
void SalvageBox::RecordOwnCut(const std::string& dir, const vsync::NoteID& note) {
  const Salvaged s = RecordFor("history cut", BytesUnder(dir), note);
  if (auto written = cx_.seal->Write(dir + "/note.json", kNoteLabel, SalvagedJson(s), 0600);
      !written.ok()) {
    base::Logf("[salvage] recording the history cut of note {}: {}", vsync::ShortHex(note),
               written.error().Text());
  }
}

std::vector<Salvaged> SalvageBox::SalvagedNotes() {
  return ListSalvaged(SalvageDir(), cx_.seal.get());
}

base::Result<void> SalvageBox::RecoverSalvaged(const std::string& id) {
  auto note = vsync::ParseNoteIDHex(id);
  if (!note) return NotANoteID(id);
  const std::string dir = SalvageDir() + "/" + id;
  TAVRY_RETURN_IF_ERROR(cx_.docs->whole_notes().ReadmitNote(*note, dir));
  (void)ClearRecovered(dir);
  if (auto synced = cx_.docs->Flush(*note); !synced.ok()) {
    base::Logf("[salvage] recovering note {}: {}", vsync::ShortHex(*note), synced.error().Text());
  }
  return base::Ok();
}

base::Result<void> SalvageBox::DiscardSalvaged(const std::string& id) {
  // The id becomes part of a path given to RemoveAll; one such as ".." would name the folder that
  // holds salvage itself.
  if (!vsync::ParseNoteIDHex(id)) return NotANoteID(id);
  return base::RemoveAll(SalvageDir() + "/" + id);
}

base::Result<void> SalvageBox::SetFileAside(const std::string& rel, std::string_view bytes) {
  const std::string path = SalvageDir() + "/files/" + rel;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0700));
  return cx_.seal->Write(path, "salvage/files/" + rel, bytes, 0600);
}

void SalvageBox::NoteShared(int64_t at) {
  int64_t last = shared_at_.load();
  // Keeps the file from being rewritten at each sharing: with last at 100000, 159999 is dropped
  // and 160000 is stored.
  if (at < last + kSharedAtStep) return;
  if (!shared_at_.compare_exchange_strong(last, at)) return;
  (void)base::MakeDirs(cx_.StateDir(), 0755);
  (void)atomicfile::WriteFile(cx_.StateDir() + "/shared-at", std::to_string(at), 0600);
}

int64_t SalvageBox::LastSharedAt() const {
  if (int64_t at = shared_at_.load(); at > 0) return at;
  auto text = base::ReadFile(cx_.StateDir() + "/shared-at");
  if (!text.ok()) return 0;
  std::string_view t = base::TrimSpace(*text);
  int64_t at = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), at);
  // The trimmed text must be a number to its end: "123" with a newline gives 123, "123x" gives 0.
  // With 0, SalvageBeforeWipe rules out no note whose time is 0 or later.
  return ec == std::errc() && end == t.data() + t.size() ? at : 0;
}

// True when at least one head of the note was written by device and is not attested; after edits
// on two devices, either head will do. Heads whose author stays unknown count for nothing.
bool SalvageBox::WroteTheNewest(const vsync::NoteID& note, const vsync::DeviceID& device) {
  auto heads = cx_.docs->HeadsOf(note);
  if (!heads.ok()) return false;
  for (const vsync::Hash32& h : *heads) {
    auto who = cx_.docs->ingest().AuthorOf({note, h});
    if (!who) {
      (void)cx_.docs->Load(note);  // opening the stored changes names their authors
      who = cx_.docs->ingest().AuthorOf({note, h});
    }
    if (who && who->device == device && !who->attested) return true;
  }
  return false;
}

// With Plan.md taken, the next tries are Plan (2).md and Plan (3).md. The name is only looked up,
// not reserved, so the file must be written before the next call.
std::string UnsyncedFileName(const std::string& dir, const NoteRecord& record) {
  std::string base = notefile::NameForTitle(record.title);
  if (base.empty()) base = "note";
  const std::string ext = record.canvas ? ".svg" : ".md";
  std::string name = base + ext;
  for (int n = 2;; ++n) {
    auto st = base::Lstat(dir + "/" + name);
    if (!st.ok() && base::Is(st.error(), base::ErrNotExist)) return name;
    name = fmt::format("{} ({}){}", base, n, ext);
  }
}

base::Result<int> SalvageBox::SalvageBeforeWipe() {
  int loads = 0;
  TAVRY_ASSIGN_OR_RETURN(RecordMap records, vault_.RefreshedRecords(&loads, nullptr));
  vault_.SeedTasks(records);
  cx_.states.Replace(records);
  const int64_t shared = LastSharedAt();
  const vsync::DeviceID device = cx_.ring->device_id();
  const std::string dir = cx_.root + "/" + std::string(kUnsyncedFolder);
  int count = 0;
  for (const auto& [note, record] : records) {
    // A record changed at the very time of the last sharing still counts as unshared. NoteShared
    // drops times less than kSharedAtStep after the last, so the stored one can lag, which at
    // worst keeps a note already shared.
    if (vsync::IsReserved(note) || record.deleted || record.updated_at < shared) continue;
    if (!WroteTheNewest(note, device)) continue;
    const std::string folder(kUnsyncedFolder);
    // Made only when a note qualifies. Failure here ends the whole salvage, whereas a note that
    // cannot be loaded or written is passed over and not counted.
    if (auto made = base::MakeDirsBeneath(cx_.root, folder, 0700); !made.ok()) return made.error();
    auto doc = cx_.docs->Load(note);
    if (!doc.ok()) continue;
    auto text = record.canvas ? notedoc::FileText(*doc) : notedoc::Body(*doc);
    if (!text.ok()) continue;
    const std::string name = UnsyncedFileName(dir, record);
    if (auto written = atomicfile::WriteFileBeneath(cx_.root, folder + "/" + name, *text, 0600);
        !written.ok()) {
      base::Logf("[revoked] keeping unsynced note {}: {}", vsync::ShortHex(note),
                 written.error().Text());
      continue;
    }
    ++count;
  }
  if (count > 0) {
    base::Logf("[revoked] {} note(s) this device had not shared kept in {}", count,
               base::Quote(kUnsyncedFolder));
  }
  return count;
}

}  // namespace tavry::reconcile
