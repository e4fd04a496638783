// The catch-up of a folder and its seen mark: version lists only, no texts.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/path.h"
#include "base/sha256.h"
#include "base/time_layout.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/coordinator/notes/bookkeeping_versions.h"
#include "reconcile/viewstate/view_state.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// `entry` points into the note list that FolderCatchup holds through its shared pointer, so a
// candidate must not outlive that call.
struct Candidate {
  const vault::NoteEntry* entry = nullptr;
  vsync::NoteID id{};
  int64_t since = 0;  // its versions after this count
};

void HashInt(base::Sha256& h, int64_t v) {
  std::array<uint8_t, 8> bytes;
  // Low byte first and eight bytes wide, so the digest does not depend on the machine's byte
  // order.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
  h.Update(bytes);
}

// A digest of everything the result is made of, so that an unchanged folder reads no history.
std::string InputKey(const std::string& folder, const std::string& day, int64_t seen, int64_t more,
                     const std::vector<Candidate>& kept, CatchupSource& source) {
  base::Sha256 h;
  h.Update(folder);
  // With the day in the key, a listing made yesterday no longer matches today.
  h.Update(day);
  HashInt(h, seen);
  HashInt(h, more);
  for (const Candidate& c : kept) {
    h.Update(c.id);
    h.Update(c.entry->rel_path);
    h.Update(c.entry->title);
    HashInt(h, static_cast<int64_t>(source.Revision(c.id)));
    HashInt(h, c.since);
  }
  return base::Hex(h.Final());
}

// The note's title, else its file name without extension.
std::string TitleOf(const vault::NoteEntry& entry) {
  if (!entry.title.empty()) return entry.title;
  std::string name = base::BasePath(entry.rel_path);
  // A dot at the start is kept: "a.b.md" gives "a.b", while ".md" stays whole.
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

reconcile::FolderCatchup Catchups::FolderCatchup(const std::string& rel, const SkipPath& skip) {
  reconcile::FolderCatchup out;
  out.rel = rel;
  const std::string folder = rel.empty() ? "" : source_->FolderIDAt(rel);
  if (folder.empty()) return out;
  const int64_t now = Now();
  const std::string today = base::FormatTime(base::kDateOnly, now, base::Zone::kLocal);
  auto [seen, shown_at, shown_day] = views_.FolderSeen(folder);
  // Zero means the folder was never marked. The first look sets the mark and lists nothing; later
  // calls list from there.
  if (seen == 0) {
    out.unseen = true;
    Logged(views_.SetFolderSeen(folder, now), "a folder's seen mark");
    return out;
  }
  // What was listed on an earlier day counts as seen, whether or not it was marked.
  if (!shown_day.empty() && shown_day < today && seen < shown_at) {
    Logged(views_.SetFolderSeen(folder, shown_at), "a folder's seen mark");
    seen = shown_at;
  }
  out.seen_at = seen;

  std::shared_ptr<const std::vector<vault::NoteEntry>> notes = source_->Notes();
  // The slash keeps siblings out: "Projects/" does not match "Projects-old/Plan.md".
  const std::string prefix = rel + "/";
  std::vector<Candidate> kept;
  kept.reserve(notes->size());
  for (const vault::NoteEntry& n : *notes) {
    if (!n.rel_path.starts_with(prefix) || n.updated <= seen) continue;
    if (skip && skip(n.rel_path)) continue;
    std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(n.id);
    if (!id) continue;
    const int64_t own = views_.SeenAt(*id);
    if (n.updated <= own) continue;
    // The later mark wins: with the folder seen at 100 and the note at 300, versions after 300
    // count.
    kept.push_back({&n, *id, std::max(seen, own)});
  }
  // The path breaks ties, so equal times still give one order, and with it one choice of notes and
  // one key.
  auto newer = [](const Candidate& a, const Candidate& b) {
    if (a.entry->updated != b.entry->updated) return a.entry->updated > b.entry->updated;
    return a.entry->rel_path < b.entry->rel_path;
  };
  if (kept.size() > kFolderCatchupNotes) {
    out.more = static_cast<int64_t>(kept.size() - kFolderCatchupNotes);
    // Moves the newest to the front in no particular order, which is cheaper than sorting all of
    // them; the sort below orders what is left. With 45 candidates and a limit of 40, `more` is 5,
    // so it has to be taken before the resize.
    std::nth_element(kept.begin(), kept.begin() + kFolderCatchupNotes, kept.end(), newer);
    kept.resize(kFolderCatchupNotes);
  }
  std::sort(kept.begin(), kept.end(), newer);
  if (kept.empty()) return out;

  const std::string key = InputKey(folder, today, seen, out.more, kept, *source_);
  if (std::optional<CachedFolder> hit =
          folders_.Get(folder, [&](const CachedFolder& c) { return c.key == key; })) {
    // Entries are found by folder ID, so the path asked for is filled in.
    hit->out.rel = rel;
    MarkFolderShown(folder, today, hit->out);
    return std::move(hit->out);
  }
  const CatchupAuthors authors = Authors();
  std::map<std::string, FolderAuthor> by_author;
  for (const Candidate& c : kept) {
    base::Result<std::vector<vsync::Version>> versions = source_->Versions(c.id);
    if (!versions.ok()) continue;
    // Must come before `created`, which takes the first remaining version as the note's beginning.
    std::erase_if(*versions, [](const vsync::Version& v) { return IsBookkeeping(v.summary); });
    // Measured against the folder's mark, not `since`: a note made after it still counts as
    // created when the person has opened it meanwhile.
    const bool created = !versions->empty() && versions->front().time > seen;
    std::map<std::string, FolderNote> mine;  // this note's row per author
    for (const vsync::Version& v : *versions) {
      if (v.time <= c.since) continue;
      const std::string who = v.is_signed ? base::Hex(v.user) : "";
      // Unsigned versions share the key "" and are not taken for the person's own.
      if (!who.empty() && authors.mine.contains(who)) continue;
      auto [row, made] = mine.try_emplace(who);
      if (made) row->second = {c.entry->rel_path, TitleOf(*c.entry), created};
      ++row->second.versions;
      row->second.at = std::max(row->second.at, v.time);
    }
    for (auto& [who, row] : mine) {
      auto [author, made] = by_author.try_emplace(who);
      if (made) {
        author->second.author = who;
        if (auto name = authors.names.find(who); !who.empty() && name != authors.names.end()) {
          author->second.author_name = name->second;
        }
        // Seeded with the first row's time, since a zero would win every later minimum. `from` is
        // the earliest of the rows' newest times: a note with versions at 1000 and 4000
        // contributes 4000.
        author->second.from = row.at;
      }
      author->second.from = std::min(author->second.from, row.at);
      author->second.to = std::max(author->second.to, row.at);
      author->second.notes.push_back(std::move(row));
    }
  }
  for (auto& [who, author] : by_author) {
    std::sort(author.notes.begin(), author.notes.end(),
              [](const FolderNote& a, const FolderNote& b) {
                return a.at != b.at ? a.at > b.at : a.rel < b.rel;
              });
    out.authors.push_back(std::move(author));
  }
  // Stable, so authors with the same `to` keep the key order of the map.
  std::stable_sort(out.authors.begin(), out.authors.end(),
                   [](const FolderAuthor& a, const FolderAuthor& b) { return a.to > b.to; });
  folders_.Put(folder, {key, out});
  MarkFolderShown(folder, today, out);
  return out;
}

void Catchups::MarkFolderShown(const std::string& folder, const std::string& day,
                               const reconcile::FolderCatchup& out) {
  int64_t newest = 0;
  for (const FolderAuthor& a : out.authors) newest = std::max(newest, a.to);
  // An empty listing leaves the earlier shown time and day as they were.
  if (newest > 0) Logged(views_.SetFolderShown(folder, newest, day), "a folder shown");
}

base::Result<void> Catchups::MarkFolderSeen(const std::string& rel) {
  const std::string folder = rel.empty() ? "" : source_->FolderIDAt(rel);
  if (folder.empty()) return {};
  // Here a failed write goes back to the caller instead of the log.
  return views_.SetFolderSeen(folder, Now());
}

}  // namespace tavry::reconcile
