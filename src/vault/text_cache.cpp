// The vault's text index and the cache of indexed note texts ("state/notetext.json"), which spares
// reading every note at each start: a note whose listed update time and size still match its
// stamp is taken from the cache.
#include <chrono>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/fs.h"
#include "base/json_writer.h"
#include "base/os_error.h"
#include "base/path.h"
#include "vault/search.h"
#include "vault/vault.h"
#include "vlog/vlog.h"

namespace tavry::vault {

namespace {

constexpr std::string_view kNoteTexts = "state/notetext.json";

// One note's text with the listed update time and size it was indexed at; both must match the
// current listing before the text is used again.
struct StoredText {
  std::string text;
  int64_t updated = 0;
  int64_t size = 0;
};
using StoredTexts = std::map<std::string, StoredText>;

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The cache as written, or nullopt when the file is missing or damaged: a file with any entry of
// the wrong shape is not trusted at all, so that the next write replaces it whole.
std::optional<StoredTexts> ParseStoredTexts(std::string_view data) {
  // With exceptions turned off, a syntax error comes back as a discarded value instead of being
  // thrown.
  auto doc = nlohmann::json::parse(data, nullptr, false);
  if (doc.is_discarded()) {
    vlog::Debugf("[search] the stored note texts would not parse: {}", "invalid JSON");
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("notes") || !doc["notes"].is_object()) {
    vlog::Debugf("[search] the stored note texts would not parse: {}", "no notes object");
    return std::nullopt;
  }
  StoredTexts out;
  for (const auto& [path, v] : doc["notes"].items()) {
    // The integer test is strict: a time written as 12.0 parses as a float and rejects the whole
    // file.
    if (!v.is_object() || !v.contains("text") || !v["text"].is_string() || !v.contains("updated") ||
        !v["updated"].is_number_integer() || !v.contains("size") ||
        !v["size"].is_number_integer()) {
      vlog::Debugf("[search] the stored note texts would not parse: bad entry {}", path);
      return std::nullopt;
    }
    out[path] = StoredText{v["text"].get<std::string>(), v["updated"].get<int64_t>(),
                           v["size"].get<int64_t>()};
  }
  return out;
}

std::string EncodeStoredTexts(const StoredTexts& texts) {
  base::JsonWriter w;
  w.BeginObject().Key("notes").BeginObject();
  for (const auto& [path, t] : texts) {
    w.Key(path)
        .BeginObject()
        .Field("text", t.text)
        .Field("updated", t.updated)
        .Field("size", t.size)
        .EndObject();
  }
  w.EndObject().EndObject();
  return w.Finish().value();  // only strings and integers: cannot fail
}

}  // namespace

// Fills a local index and local stamps and installs them only at the end. The caller holds
// idx_mu_. With a note list, each text comes from the stored copy or from the note itself; without
// one, the vault is walked and every text is fetched.
void Vault::BuildTextIndexLocked() const {
  auto txt = std::make_shared<textindex::Index>(textindex::Stemmed);
  std::unordered_map<std::string, TextStamp> stamps;
  std::optional<StoredTexts> stored;
  // A missing cache file is normal and passes silently, while other read errors are logged. Either
  // way `stored` stays empty and the build goes on by fetching.
  if (auto data = ReadState(kNoteTexts); data.ok()) {
    stored = ParseStoredTexts(*data);
  } else if (!base::Is(data.error(), base::ErrNotExist)) {
    vlog::Debugf("[search] the stored note texts could not be read: {}", data.error().Text());
  }
  int stored_n = 0, fetched = 0;
  size_t bytes = 0;
  std::chrono::steady_clock::duration fetch{}, tokenize{};
  auto add = [&](const std::string& rel, std::string text) {
    bytes += text.size();
    auto t0 = std::chrono::steady_clock::now();
    txt->Add(rel, std::move(text));
    tokenize += std::chrono::steady_clock::now() - t0;
  };
  auto fetch_text = [&](const std::string& rel) {
    auto t0 = std::chrono::steady_clock::now();
    auto text = this->notes().IndexableContent(rel);
    fetch += std::chrono::steady_clock::now() - t0;
    return text;
  };
  if (auto notes = this->notes().ListNotes()) {
    for (const auto& n : *notes) {
      // The default iterator is a mere placeholder; `stored` is tested before it is compared or
      // dereferenced.
      auto hit = stored ? stored->find(n.rel_path) : StoredTexts::iterator();
      if (stored && hit != stored->end() && hit->second.updated == n.updated &&
          hit->second.size == n.size) {
        // Moving the text out leaves its key in the map, so stored->size() below still counts all
        // loaded entries.
        add(n.rel_path, std::move(hit->second.text));
        stored_n++;
      } else {
        auto text = fetch_text(n.rel_path);
        // An unreadable note gets neither text nor stamp, so a later sync tries it again.
        if (!text.ok()) continue;
        add(n.rel_path, std::move(*text));
        fetched++;
      }
      stamps[n.rel_path] = TextStamp{n.updated, n.size};
    }
    size_t cached = stored ? stored->size() : 0;
    // With nothing fetched, every indexed text came from the cache, so differing counts mean the
    // cache holds notes that are no longer listed. Five cached entries with four of them listed
    // give 5 != 4, and the next save drops the fifth.
    if (fetched > 0 || cached != txt->Len()) txt_dirty_ = true;
  } else {
    // No stamps are recorded on this path, and SaveNoteTexts stores stamped notes only, so texts
    // found by walking do not reach the cache.
    WalkNotes([&](const std::string& rel, const FileInfo&) {
      auto text = fetch_text(rel);
      if (!text.ok()) return;
      add(rel, std::move(*text));
      fetched++;
    });
  }
  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  vlog::Debugf(
      "[search] lexical index built: {} notes ({} stored, {} fetched), {}KB, fetch {}ms, tokenize "
      "{}ms",
      txt->Len(), stored_n, fetched, bytes / 1024, ms(fetch), ms(tokenize));
  txt_ = std::move(txt);
  txt_stamp_ = std::move(stamps);
  // Forgetting the synced list makes the next ContentIndexOf call compare the index with its list
  // once.
  txt_synced_.reset();
}

// Brings the index in line with the list in two passes: new or changed notes are indexed first,
// then paths no longer listed are removed. A null list leaves the index as it is. The caller holds
// idx_mu_.
void Vault::SyncIndexToListLocked(const NoteEntries& notes) const {
  if (!txt_ || !notes) return;
  // The views point into the strings of `notes`, which must stay alive and unchanged until the set
  // is gone.
  std::unordered_set<std::string_view> listed;
  listed.reserve(notes->size());
  for (const auto& n : *notes) {
    listed.insert(n.rel_path);
    auto stamp = txt_stamp_.find(n.rel_path);
    // A matching stamp is not enough: the index must also hold the text, else the note is fetched.
    if (stamp != txt_stamp_.end() && stamp->second.updated == n.updated &&
        stamp->second.size == n.size && txt_->Has(n.rel_path)) {
      continue;
    }
    auto text = this->notes().IndexableContent(n.rel_path);
    if (!text.ok()) continue;
    txt_->Add(n.rel_path, std::move(*text));
    txt_stamp_[n.rel_path] = TextStamp{n.updated, n.size};
    txt_dirty_ = true;
  }
  // With equal counts and no surplus stamps the removal scan is skipped. `listed` is a set, so a
  // path listed twice counts once.
  if (txt_->Len() == listed.size() && txt_stamp_.size() <= listed.size()) return;
  for (const auto& path : txt_->Paths()) {
    if (listed.contains(path)) continue;
    txt_->Remove(path);
    txt_stamp_.erase(path);
    txt_dirty_ = true;
  }
  // Catches stamps whose path has no text in the index, which the loop over the index's own paths
  // does not reach.
  std::erase_if(txt_stamp_, [&](const auto& kv) { return !listed.contains(kv.first); });
}

std::shared_ptr<textindex::Index> NoteSearch::ContentIndex() const {
  return vault_.ContentIndexOf(vault_.notes().ListNotes());
}

// The first call builds the index. Later calls return it at once if nothing changed, else they
// re-index the changed bodies and sync with the list.
std::shared_ptr<textindex::Index> Vault::ContentIndexOf(const NoteEntries& notes) const {
  // Collected before idx_mu_ is taken, so the provider is not asked for its changes under that
  // lock.
  auto changed = providers().BodyChanges();
  base::MutexLock lock(idx_mu_);
  if (!txt_) {
    BuildTextIndexLocked();
    return txt_;
  }
  // Compares the identity of the list object, not its contents. An expired reference locks to null
  // and so cannot match a non-null list.
  if (changed.empty() && notes && txt_synced_.lock() == notes) return txt_;
  // Texts from the live body, not from the listed file: they lose their stamp.
  for (const auto& path : changed) {
    auto text = this->notes().IndexableContent(path);
    if (!text.ok()) continue;
    txt_->Add(path, std::move(*text));
    txt_stamp_.erase(path);
  }
  SyncIndexToListLocked(notes);
  txt_synced_.reset();
  // The list is remembered only if no body changed; otherwise the next call syncs again, even when
  // handed the same list object.
  if (changed.empty()) txt_synced_ = notes;
  return txt_;
}

std::shared_ptr<textindex::Index> Vault::TextIndex() const {
  return ContentIndexOf(this->notes().ListNotes());
}

void NoteSearch::ReindexNoteFromStore(std::string_view rel) {
  std::string path(rel);
  base::MutexLock lock(vault_.idx_mu_);
  // The text may have changed under an unchanged stamp (a picture's recognised text), so a build
  // after this would take the stale stored copy: the index is built now, and the note then loses
  // its stamp, which also keeps it out of the stored copy.
  if (!vault_.txt_) vault_.BuildTextIndexLocked();
  auto text = vault_.notes().IndexableContent(path);
  // On a failed read the note keeps its previous text and stamp.
  if (!text.ok()) return;
  vault_.txt_->Add(path, std::move(*text));
  vault_.txt_stamp_.erase(path);
  vault_.txt_dirty_ = true;
  // Without this, the shortcut in ContentIndexOf could return before the note with the missing
  // stamp is looked at.
  vault_.txt_synced_.reset();
}

void NoteSearch::PrewarmSearch() {
  // Must come before the save: on a vault without an index, SaveNoteTexts would find nothing to
  // store and return.
  ContentIndex();
  SaveNoteTexts();
}

// Copies the texts under idx_mu_, then encodes and writes them with the lock released, so searches
// do not wait for the disk.
void NoteSearch::SaveNoteTexts() {
  StoredTexts texts;
  {
    base::MutexLock lock(vault_.idx_mu_);
    if (!vault_.txt_ || !vault_.txt_dirty_) {
      vlog::Debugf("[search] note texts not stored: index {}, owed {}", vault_.txt_ != nullptr,
                   vault_.txt_dirty_);
      return;
    }
    for (const auto& [path, stamp] : vault_.txt_stamp_) {
      auto text = vault_.txt_->Text(path);
      if (text) texts[path] = StoredText{*text, stamp.updated, stamp.size};
    }
    // Cleared in the same locked block as the copy. A change made during the write sets it again
    // and is picked up by the next save; clearing it after the write would lose that change.
    vault_.txt_dirty_ = false;
  }
  auto start = std::chrono::steady_clock::now();
  std::string data = EncodeStoredTexts(texts);
  auto path = vault_.StatePath(kNoteTexts);
  // A state path that cannot be formed and a folder that cannot be made both end in this branch.
  // Modes 0700 here and 0600 below ask for access by the owner alone, as the file holds note
  // texts.
  if (auto made = path.ok() ? base::MakeDirs(base::DirPath(*path), 0700) : path.error();
      !made.ok()) {
    vlog::Debugf("[search] the note texts have nowhere to go: {}", made.error().Text());
    base::MutexLock lock(vault_.idx_mu_);
    vault_.txt_dirty_ = true;
    return;
  }
  if (auto wrote = vault_.WriteState(kNoteTexts, data, 0600); !wrote.ok()) {
    {
      base::MutexLock lock(vault_.idx_mu_);
      // The flag was cleared before the write, so a failure has to set it again or the next save
      // would return early.
      vault_.txt_dirty_ = true;
    }
    vlog::Debugf("[search] the note texts could not be stored: {}", wrote.error().Text());
    return;
  }
  vlog::Debugf("[search] note texts stored: {} notes, {}KB, {}ms", texts.size(), data.size() / 1024,
               MillisSince(start));
}

}  // namespace tavry::vault
