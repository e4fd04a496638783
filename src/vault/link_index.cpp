// The vault's link index, path snapshot and link resolution.
#include "vault/internal/link_index.h"

#include <algorithm>

#include "base/read_beneath.h"
#include "canvas/board_text.h"
#include "notefile/notefile.h"
#include "vault/links.h"
#include "vault/vault.h"
#include "wikilink/tag.h"

namespace tavry::vault {

using base::Result;
using internal::LinkIndex;
using internal::SnapshotResolver;

// The engine's list is preferred when there is one, even if it differs from the files on disk; the
// walk is the fallback.
std::shared_ptr<const SnapshotResolver> Vault::TakeSnapshot() const {
  std::vector<std::string> paths;
  if (auto notes = this->notes().ListNotes()) {
    for (const auto& n : *notes) paths.push_back(n.rel_path);
    std::sort(paths.begin(), paths.end());
  } else {
    WalkNotes([&](const std::string& rel, const FileInfo&) { paths.push_back(rel); });
  }
  return SnapshotResolver::Of(paths);
}

// Takes idx_mu_ itself, unlike the methods ending in Locked. The shared pointer keeps a resolver
// usable after the lock is released, even if InvalidateLinks drops the cache meanwhile.
std::shared_ptr<const SnapshotResolver> Vault::PathSnapshot() const {
  base::MutexLock lock(idx_mu_);
  if (!snap_cache_) snap_cache_ = TakeSnapshot();
  return snap_cache_;
}

std::unique_ptr<LinkIndex> Vault::BuildLinkIndex() const {
  // One walk gives the notes to read and, without a note list, the paths links resolve against.
  std::vector<std::string> walked;
  WalkNotes([&](const std::string& rel, const FileInfo&) { walked.push_back(rel); });
  // The notes that are read come from the walk in either case; only the paths that links resolve
  // against come from the engine's list.
  auto index = std::make_unique<LinkIndex>(
      this->notes().ListNotes() ? TakeSnapshot() : SnapshotResolver::Of(walked));
  // One memo can serve the whole build because the index keeps the same snapshot throughout.
  internal::Memo memo;
  // The kernel keeps each read inside the vault, links along the way included, in one open; a
  // path it will not judge (an absolute link, say) goes through the check by path.
  base::BeneathReader beneath(real_root_);
  for (const std::string& rel : walked) {
    Result<std::string> text = beneath.Read(rel);
    // Only this error is tried again by path. A note that fails otherwise is left out, and the
    // build goes on without it.
    if (!text.ok() && base::Is(text.error(), base::ErrNotBeneath))
      text = this->notes().ReadNote(rel);
    if (text.ok()) index->AddNote(rel, *text, &memo);
  }
  index->Compact();
  return index;
}

// The caller must hold idx_mu_. The first call reads the whole vault under that lock, and the
// reference must not outlive it, since InvalidateLinks destroys the index.
LinkIndex& Vault::IndexLocked() const {
  if (!idx_) idx_ = BuildLinkIndex();
  return *idx_;
}

// Joins the note's own text, the page text of a whiteboard and the text of its images, with a
// blank line only between parts that are not empty.
std::string Vault::IndexableTextOf(std::string_view rel, std::string_view text) const {
  std::string out = internal::IndexableText(text);
  if (notefile::IsWhiteboard(rel)) {
    if (auto pages = providers().NotePageText(rel); pages && !pages->empty()) {
      if (!out.empty()) out += "\n\n";
      out += *pages;
    }
  }
  // A cheap look at the raw text, so that the provider is asked only about notes that can hold an
  // image.
  if (text.find("![") != std::string_view::npos || text.find("<image") != std::string_view::npos) {
    if (auto images = providers().NoteImageText(rel); images && !images->empty()) {
      if (!out.empty()) out += "\n\n";
      // U+2063, the invisible separator, stands directly before the image text and marks where it
      // begins.
      out += "\u2063";
      out += *images;
    }
  }
  return out;
}

// Everything is dropped under one lock, so nobody holding it can meet a new index beside an old
// snapshot. Nothing is rebuilt here; the next use does that.
void NoteLinks::InvalidateLinks() {
  base::MutexLock lock(vault_.idx_mu_);
  vault_.idx_.reset();
  vault_.txt_.reset();
  vault_.txt_stamp_.clear();
  vault_.txt_dirty_ = false;
  vault_.txt_synced_.reset();
  vault_.snap_cache_.reset();
  vault_.disk_listing_.reset();
  vault_.listing_generation_++;
}

// Answers from the index as it stands: false while none is built, and asking does not build one.
bool NoteLinks::Indexed(std::string_view rel) const {
  std::string path = WithNoteExt(rel);
  base::MutexLock lock(vault_.idx_mu_);
  return vault_.idx_ && vault_.idx_->Snap().paths.contains(path);
}

void NoteLinks::WarmLinks() {
  base::MutexLock lock(vault_.idx_mu_);
  vault_.IndexLocked();
  if (!vault_.txt_) vault_.BuildTextIndexLocked();
}

// Updates only the indexes that already exist; one built later reads the note anyway. Links
// resolve against the snapshot the index was built with, so a note created since is not found
// until InvalidateLinks.
void NoteLinks::ReindexNote(std::string_view rel, std::string_view text) {
  std::string path(rel);
  base::MutexLock lock(vault_.idx_mu_);
  if (vault_.idx_) {
    // Without the removal, the sites of the old text would stay beside the new ones.
    vault_.idx_->RemoveNote(path);
    vault_.idx_->AddNote(path, text, nullptr);
  }
  if (vault_.txt_) {
    vault_.txt_->Add(path, vault_.IndexableTextOf(path, text));
    vault_.txt_dirty_ = true;
    vault_.txt_synced_.reset();
  }
  vault_.TouchListedLocked(path);
}

Result<void> NoteLinks::ReindexNoteFromDisk(std::string_view rel) {
  {
    // The lock is held for this check only: the note is read without it, and ReindexNote takes it
    // again and looks at idx_ once more.
    base::MutexLock lock(vault_.idx_mu_);
    if (!vault_.idx_) {
      vault_.TouchListedLocked(std::string(rel));
      return base::Ok();
    }
  }
  // The whole file, front matter included, so that the note keeps its properties in the index;
  // the engine's body when it has one.
  Result<std::string> text = std::string();
  auto bodies = vault_.Get(&Providers::bodies);
  std::optional<std::string> body = bodies ? bodies->NoteBody(std::string(rel)) : std::nullopt;
  if (body) {
    text = std::move(*body);
  } else if (vault_.notes().KeepsFiles()) {
    text = vault_.notes().ReadNote(rel);
  } else {
    text = vault_.notes().NoteContent(rel);
  }
  if (!text.ok()) return text.error();
  ReindexNote(rel, *text);
  return base::Ok();
}

// Drops the fragment, and gives false for a link like "#Intro", which names no note.
std::pair<std::string, bool> NoteLinks::ResolveLink(std::string_view from,
                                                    std::string_view target) const {
  auto hit = internal::ResolveLinkFragment(*vault_.PathSnapshot(), from, target);
  if (!hit) return {"", false};
  return {std::move(hit->first), true};
}

std::optional<LinkPlace> NoteLinks::PlaceIn(std::string_view rel, std::string_view fragment) const {
  return internal::PlaceFor(
      std::string(rel), std::string(fragment),
      [this](const std::string& path) { return vault_.notes().NoteContent(path); });
}

LinkTarget NoteLinks::ResolveLinkPlace(std::string_view from, std::string_view target) const {
  auto places = [this](const std::string& rel, const std::string& fragment) {
    return PlaceIn(rel, fragment);
  };
  return internal::ResolveLinkPlace(*vault_.PathSnapshot(), places, from, target);
}

std::pair<std::string, bool> NoteLinks::ResolveTag(std::string_view tag) const {
  // The tag needs its '#': "#project-alpha" finds "Project Alpha.md", while "Project-Alpha" finds
  // nothing.
  if (!wikilink::IsTagName(tag)) return {"", false};
  auto hit = vault_.PathSnapshot()->FirstByTag(tag);
  if (!hit) return {"", false};
  return {std::move(*hit), true};
}

Result<std::vector<wikilink::Heading>> NoteLinks::NoteHeadings(std::string_view rel) const {
  // A board gives an empty list, not an error, and is not read.
  if (!internal::IsProse(rel)) return std::vector<wikilink::Heading>{};
  TAVRY_ASSIGN_OR_RETURN(std::string content, vault_.notes().NoteContent(rel));
  return wikilink::Headings(content);
}

std::map<std::string, TaskList> NoteLinks::AllTaskLists() const {
  if (auto p = vault_.Get(&Providers::tasks)) {
    // A provider without an answer falls through to the index, which is built now if need be.
    if (auto all = p->AllNoteTasks()) return std::move(*all);
  }
  base::MutexLock lock(vault_.idx_mu_);
  return vault_.IndexLocked().AllTasks();
}

}  // namespace tavry::vault
