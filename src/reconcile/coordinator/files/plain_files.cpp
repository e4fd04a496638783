// Plain files on an open vault: switching the mode, writing every note's file when it is turned
// on, and the survey the front end shows before it is.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <span>

#include "base/beneath_fs.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/sha256.h"
#include "base/worker_pool.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {

void WriteJson(base::JsonWriter& w, const FilePlan& plan) {
  w.BeginObject()
      .Field("inStep", plan.in_step)
      .Field("missing", plan.missing)
      .Field("mergeable", plan.mergeable)
      .Field("conflicted", plan.conflicted)
      .Field("orphaned", plan.orphaned)
      .Field("unknown", plan.unknown)
      .Field("paths", plan.paths)
      .EndObject();
}

base::Result<void> PlainFileMode::SetPlainFiles(bool on) {
  if (on == cx_.engine->PlainFiles()) return base::Ok();
  if (!on) {
    if (const size_t stuck = cx_.engine->absorbing().QuarantinedCount(); stuck > 0) {
      return base::Error::WrapText(
          fmt::format("{}: {} note(s) cannot be read from the store, so their files are the only "
                      "copy — check the vault first",
                      ErrStoreIncomplete.Text(), stuck),
          ErrStoreIncomplete);
    }
  }
  if (!on) {
    TAVRY_RETURN_IF_ERROR(PersistPlainFiles(cx_.root, cx_.seal.get(), false));
    cx_.engine->SetPlainFiles(false);
    KeepAttachmentsWhole();
    return base::Ok();
  }
  // The choice is recorded only once every file was written: a vault opened after a crash in
  // between must not take the files not yet written for notes the user deleted.
  cx_.engine->SetPlainFiles(true);
  KeepAttachmentsWhole();
  base::ErrorList errors;
  errors.Add(RestoreFiles());
  if (auto persisted = PersistPlainFiles(cx_.root, cx_.seal.get(), true); !persisted.ok()) {
    cx_.engine->SetPlainFiles(false);
    KeepAttachmentsWhole();
    return persisted;
  }
  return errors.Joined();
}

void PlainFileMode::KeepAttachmentsWhole() {
  // Files in the vault folder must be whole whenever they are written, so plain files keep
  // every attachment here whatever the policy says.
  const bool always = localsettings::Load(cx_.root, cx_.seal.get()).attachments_always;
  cx_.docs->assets().SetAttachmentsAlways(always || cx_.engine->PlainFiles());
}

base::Result<void> PlainFileMode::RestoreFiles() {
  base::ErrorList errors;
  for (const auto& [id, folder] : cx_.folders.Snapshot()) {
    if (folder.path.empty() || folder.deleted_at != 0) continue;
    if (auto made = base::MakeDirsBeneath(cx_.root, folder.path, 0755); !made.ok()) {
      errors.Add(folder.path, made.error());
    }
  }
  errors.Add(cx_.engine->writing().MaterializeMany(cx_.index.IDs()));
  return errors.Joined();
}

namespace {

// Live notes surveyed together: their texts and files are in memory at once.
constexpr size_t kSurveyChunk = 256;

// One live note as the survey finds it before its file is compared.
struct Surveyed {
  std::optional<Projected> text;     // none when its document cannot be read
  std::optional<std::string> bytes;  // none when its file cannot be read
  bool mergeable = false;
};

}  // namespace

FilePlan PlainFileMode::PlanFiles() {
  FilePlan plan;
  std::vector<std::pair<vsync::NoteID, std::string>> notes;
  std::set<std::string> live;
  for (const vsync::NoteID& note : cx_.index.IDs()) {
    auto rel = cx_.index.PathForID(note);
    if (!rel) continue;
    live.insert(*rel);
    notes.emplace_back(note, *std::move(rel));
  }
  for (size_t from = 0; from < notes.size(); from += kSurveyChunk) {
    const size_t n = std::min(kSurveyChunk, notes.size() - from);
    SurveyFiles(std::span(notes).subspan(from, n), plan);
  }
  std::vector<std::string> trashed = TrashedPaths();
  const std::set<std::string> trash(trashed.begin(), trashed.end());
  WalkVaultNotes([&](const std::string& rel) {
    if (live.count(rel) > 0) return;
    if (trash.count(rel) > 0) {
      ++plan.orphaned;
    } else {
      ++plan.unknown;
    }
  });
  std::sort(plan.paths.begin(), plan.paths.end());
  return plan;
}

void PlainFileMode::SurveyFiles(std::span<const std::pair<vsync::NoteID, std::string>> notes,
                                FilePlan& plan) {
  // Replaying a note's history is most of the survey's cost and reads only the store, so the
  // notes without a current projection are loaded in parallel, their files read alongside. The
  // comparison stays on this thread: making a note's file text may write an attachment out.
  std::vector<Surveyed> found(notes.size());
  base::ParallelFor(notes.size(), [&](size_t i) {
    const auto& [note, rel] = notes[i];
    Surveyed& s = found[i];
    s.text = cx_.engine->CurrentProjection(note);
    if (!s.text) {
      auto doc = cx_.docs->Load(note);
      if (!doc.ok()) return;
      auto text = notedoc::FileText(*doc);
      if (!text.ok()) return;
      s.text = Projected{{}, notedoc::FileHead(*doc), *std::move(text), false, rel};
    }
    if (auto bytes = base::ReadFileBeneath(cx_.root, rel); bytes.ok()) s.bytes = *std::move(bytes);
  });
  std::vector<size_t> differ;
  for (size_t i = 0; i < notes.size(); ++i) {
    const Surveyed& s = found[i];
    if (!s.text) continue;
    if (!s.bytes) {
      ++plan.missing;
    } else if (*s.bytes == cx_.engine->BodyForFile(notes[i].second, s.text->head, s.text->text,
                                                   notes[i].first)) {
      ++plan.in_step;
    } else {
      differ.push_back(i);
    }
  }
  base::ParallelFor(differ.size(), [&](size_t d) {
    const auto& [note, rel] = notes[differ[d]];
    const auto [entry, written_here] = cx_.expect.Get(rel);
    found[differ[d]].mergeable = written_here && !entry.heads.empty() &&
                                 cx_.docs->versions().LoadAtHeads(entry.heads, note).ok();
  });
  for (size_t i : differ) {
    if (found[i].mergeable) {
      ++plan.mergeable;
    } else {
      ++plan.conflicted;
      plan.paths.push_back(notes[i].second);
    }
  }
}

void PlainFileMode::WalkVaultNotes(const std::function<void(const std::string&)>& fn) const {
  (void)base::WalkTree(
      cx_.root,
      [&fn](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        const std::string name = base::BasePath(rel);
        if (S_ISREG(st.st_mode) && notefile::IsNote(rel) && !name.empty() && name[0] != '.') {
          fn(rel);
        }
        return false;
      },
      base::WalkErrors::kSkip);
}

bool PlainFileMode::OwnsFileAt(const std::string& rel) const {
  return PlainFiles() || cx_.expect.Get(rel).second;
}

bool PlainFileMode::WroteFile(const std::string& rel) const {
  const auto [entry, written_here] = cx_.expect.Get(rel);
  if (!written_here) return false;
  auto st = base::LstatBeneath(cx_.root, rel);
  if (!st.ok()) return false;
  if (st->st_size == entry.size && Engine::MtimeOf(*st) == entry.mod_time) return true;
  auto bytes = base::ReadFileBeneath(cx_.root, rel);
  return bytes.ok() && base::Sha256Of(base::Bytes(*bytes)) == entry.hash;
}

bool PlainFileMode::PlainFiles() const { return cx_.engine->PlainFiles(); }

std::vector<std::string> PlainFileMode::TrashedPaths() {
  std::vector<std::string> paths;
  for (const TrashedNote& note : cx_.graveyard.List()) paths.push_back(note.path);
  return paths;
}

}  // namespace tavry::reconcile
