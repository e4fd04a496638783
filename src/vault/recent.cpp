/*
 * Orders the vault's notes by edit time, counts notes, folders and assets, and writes the results
 * as JSON. Both recent lists start from the same gathering step, which prefers the note list to a
 * walk of the folder, and sort before cutting to the limit, so that the newest notes are the ones
 * kept. The counts use the note list too, but measure assets on disk either way.
 */
#include "vault/recent.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/fs.h"
#include "base/path.h"
#include "base/tree_size.h"
#include "notefile/notefile.h"
#include "vault/vault.h"

namespace tavry::vault {

namespace {

template <typename T>
void Limit(std::vector<T>* list, int limit) {
  // Zero is ruled out first, as it would cut the list to nothing. The size test lets resize only
  // shrink: a limit of 10 on 3 entries adds no blank ones.
  if (limit > 0 && static_cast<size_t>(limit) < list->size())
    list->resize(static_cast<size_t>(limit));
}

}  // namespace

void WriteJson(base::JsonWriter& w, const RecentChange& r) {
  w.BeginObject()
      .Field("name", r.name)
      .Field("relPath", r.rel_path)
      .Field("modified", r.modified)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const NoteRef& r) {
  w.BeginObject().Field("name", r.name).Field("relPath", r.rel_path).EndObject();
}

void WriteJson(base::JsonWriter& w, const Stats& s) {
  // `lastEdited` goes out in milliseconds, while the `modified` of a recent change is in seconds.
  w.BeginObject()
      .Field("notes", s.notes)
      .Field("noteBytes", s.note_bytes)
      .Field("folders", s.folders);
  w.Field("assets", s.assets)
      .Field("assetBytes", s.asset_bytes)
      .Field("lastEdited", s.last_edited)
      .EndObject();
}

std::pair<int64_t, int64_t> DirSize(const std::string& dir) {
  const base::TreeSize size = base::SizeOfTree(dir);
  return {size.files, size.bytes};
}

// A note outside the templates folder with its name and time in milliseconds.
struct RecentActivity::Touched {
  std::string name;
  std::string rel_path;
  int64_t millis = 0;
};

std::vector<RecentActivity::Touched> RecentActivity::TouchedNotes() const {
  auto is_template = vault_.templates().TemplateTest();
  std::vector<Touched> out;
  // A list that exists but is empty still counts as the answer; the folder is not walked then.
  if (auto notes = vault_.notes().ListNotes()) {
    for (const auto& n : *notes) {
      if (is_template(n.rel_path)) continue;
      out.push_back(
          {n.title.empty() ? notefile::BaseName(n.rel_path) : n.title, n.rel_path, n.updated});
    }
    return out;
  }
  vault_.WalkNotes([&](const std::string& rel, const FileInfo& info) {
    if (!is_template(rel)) out.push_back({vault_.Title(rel), rel, info.mod_time});
  });
  return out;
}

std::vector<RecentChange> RecentActivity::RecentChanges(int limit) const {
  std::vector<RecentChange> out;
  // The time is cut to seconds before the sort, so 5'999 and 5'001 tie at 5, and the stable sort
  // leaves them in the order they were gathered.
  for (auto& t : TouchedNotes())
    out.push_back({std::move(t.name), std::move(t.rel_path), t.millis / 1000});
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });
  Limit(&out, limit);
  return out;
}

std::vector<NoteRef> RecentActivity::RecentNotes(int limit) const {
  std::vector<Touched> touched = TouchedNotes();
  // The path breaks ties, so a plain sort gives the same order whichever source the notes came
  // from.
  std::sort(touched.begin(), touched.end(), [](const auto& a, const auto& b) {
    return a.millis != b.millis ? a.millis > b.millis : a.rel_path < b.rel_path;
  });
  Limit(&touched, limit);
  std::vector<NoteRef> out;
  for (auto& t : touched) out.push_back({std::move(t.name), std::move(t.rel_path)});
  return out;
}

std::pair<Stats, std::optional<base::Error>> RecentActivity::VaultStats() const {
  Stats s;
  const std::string& root = vault_.Root();
  auto notes = vault_.notes().ListNotes();
  if (notes) {
    s.notes = static_cast<int64_t>(notes->size());
    for (const auto& n : *notes) {
      s.note_bytes += n.size;
      s.last_edited = std::max(s.last_edited, n.updated);
    }
    s.folders = static_cast<int64_t>(vault_.notes().ListFolders().size());
  }
  auto walked = base::WalkTree(
      root,
      [&](const std::string& rel, const struct stat& st) {
        std::string name = base::BasePath(rel);
        if (S_ISDIR(st.st_mode)) {
          if (IsHidden(name)) return false;
          // `rel` is the whole path, so only the top-level folder is measured as assets. It adds
          // nothing to the folder or note counts, while `Sub/assets` is an ordinary folder.
          if (rel == "assets") {
            std::tie(s.assets, s.asset_bytes) = DirSize(base::JoinPath(root, rel));
            return false;
          }
          if (!notes) s.folders++;
          return true;
        }
        // With a note list these sums are already filled, and adding the files would count notes
        // twice.
        if (!notes && !IsHidden(name) && IsNoteFile(name)) {
          s.notes++;
          s.note_bytes += st.st_size;
          s.last_edited = std::max(s.last_edited, base::ModTimeMillis(st));
        }
        return false;
      },
      base::WalkErrors::kSkip);
  if (!walked.ok()) return {s, walked.error()};
  return {s, std::nullopt};
}

}  // namespace tavry::vault
