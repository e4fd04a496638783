/*
 * Keeps notes, their projected text and attachments in maps, and runs background work on threads
 * it owns. A write to a note takes engine_mu_, changes the live document in notes_, then lets
 * Project replace the text that Projection hands out, so index and projection readers need
 * index_mu_ alone. Attachments sit apart under assets_mu_, keyed by the hash of their bytes. Work
 * is counted in tasks_ before it starts, which lets Close refuse new work, signal the stop and
 * wait for the count to reach zero.
 */
#include "reconcile/docimport/memory_vault.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/sha256.h"
#include "notedoc/note.h"
#include "reconcile/docimport/board_pages.h"
#include "vault/assets.h"
#include "vsync/docstore/projection_errors.h"

namespace tavry::reconcile::docimport {

namespace {

// Also the answer for a reference that does not parse, so callers see one error for both cases.
base::Error NotHeld(std::string_view ref) {
  return base::Error::New(fmt::format("reconcile: attachment {} is not held here", ref));
}

}  // namespace

MemoryVault::MemoryVault() = default;

// Threads must be joined before the members go: the note and attachment maps are declared after
// threads_ and so are destroyed before it, while a task could still be using them.
MemoryVault::~MemoryVault() { Close(); }

// A second call finds no tasks and no threads and returns. A task must not call this itself, since
// its own count would keep the wait from ending.
void MemoryVault::Close() {
  std::vector<std::jthread> threads;
  {
    base::MutexLock lock(tasks_mu_);
    closing_ = true;
    lifetime_.request_stop();
    tasks_done_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(tasks_mu_) { return tasks_ == 0; });
    threads.swap(threads_);
  }
  // Destroying a jthread joins it; this happens on the local vector, after tasks_mu_ is released.
  threads.clear();
}

void MemoryVault::TaskEnded() {
  base::MutexLock lock(tasks_mu_);
  if (--tasks_ == 0) tasks_done_.NotifyAll();
}

std::optional<base::Context> MemoryVault::Lifetime() const {
  if (lifetime_.stop_requested()) return std::nullopt;
  return base::Context{lifetime_.get_token()};
}

bool MemoryVault::Background(std::function<void()> task) {
  base::MutexLock lock(tasks_mu_);
  if (closing_) return false;
  // Counted under the same lock as the closing_ check, so Close either sees this task in tasks_ or
  // has already turned it away. The thread object stays in threads_ after its task ends, until
  // Close.
  ++tasks_;
  threads_.emplace_back([this, task = std::move(task)] {
    task();
    TaskEnded();
  });
  return true;
}

bool MemoryVault::BackgroundWait(const std::function<void()>& task) {
  {
    base::MutexLock lock(tasks_mu_);
    if (closing_) return false;
    ++tasks_;
  }
  // Runs on the caller's thread with tasks_mu_ free, so the task can itself call Background; the
  // count alone holds Close back.
  task();
  TaskEnded();
  return true;
}

std::optional<std::string> MemoryVault::IDForPath(std::string_view path) const {
  base::ReaderLock lock(index_mu_);
  auto it = ids_.find(path);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MemoryVault::PathForID(std::string_view id) const {
  base::ReaderLock lock(index_mu_);
  auto it = paths_.find(id);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

// Ids come in string order, which the zero padding makes creation order up to note9999; note10000
// would sort before note9999.
std::vector<std::string> MemoryVault::IDs() const {
  base::ReaderLock lock(index_mu_);
  std::vector<std::string> out;
  for (const auto& [id, path] : paths_) out.push_back(id);
  return out;
}

// The head is not kept: nothing here reads front matter back.
base::Result<void> MemoryVault::CreateNoteWithHead(std::string_view path, std::string_view,
                                                   std::string_view body) {
  if (read_only_) return base::Error::New(std::string(kReadOnlyFolder));
  base::MutexLock engine(engine_mu_);
  if (IDForPath(path)) {
    return base::Error::WrapText(std::string(path) + ": " + base::ErrExist.Text(), base::ErrExist);
  }
  // The number is used up even if building the document fails below, so ids can have gaps but do
  // not repeat.
  std::string id = fmt::format("note{:04}", next_id_++);
  base::Result<notedoc::Doc> doc = notedoc::New(notedoc::RandomActor(), body, path, "");
  if (!doc.ok()) return doc.error();
  Note& note = notes_[id];
  note.path = std::string(path);
  note.doc = std::make_unique<notedoc::Doc>(std::move(*doc));
  {
    // Scoped so that index_mu_ is free again when Project locks it. Until Project finishes, a
    // reader can find the id while Projection still answers ErrNoProjection.
    base::WriterLock lock(index_mu_);
    ids_[std::string(path)] = id;
    paths_[id] = std::string(path);
  }
  return Project(id, *note.doc);
}

base::Result<void> MemoryVault::Project(std::string_view id, notedoc::Doc& doc) {
  // The text is built before index_mu_ is taken, and a failure leaves the previous projection in
  // place.
  base::Result<std::string> text = notedoc::FileText(doc);
  if (!text.ok()) return text.error();
  base::WriterLock lock(index_mu_);
  projections_[std::string(id)] = std::move(*text);
  return {};
}

base::Result<std::string> MemoryVault::Projection(std::string_view id) const {
  base::ReaderLock lock(index_mu_);
  auto it = projections_.find(id);
  if (it == projections_.end()) {
    return vsync::ErrNoProjection;
  }
  return it->second;
}

base::Result<std::array<uint8_t, 32>> MemoryVault::ImportAsset(std::string_view bytes,
                                                               std::string_view media) {
  std::array<uint8_t, 32> address = base::Sha256Of(base::Bytes(bytes));
  base::MutexLock lock(assets_mu_);
  // Importing the same bytes again reaches the same entry: its use count stays and the media type
  // becomes the latest one given.
  Asset& a = assets_[base::Hex(address)];
  a.bytes = std::string(bytes);
  a.media = std::string(media);
  return address;
}

base::Result<std::string> MemoryVault::OpenAsset(std::string_view ref) {
  std::optional<std::string> id = vault::ParseAssetRef(ref);
  base::MutexLock lock(assets_mu_);
  auto it = id ? assets_.find(*id) : assets_.end();
  if (it == assets_.end()) return NotHeld(ref);
  ++it->second.uses;
  return it->second.bytes;
}

// Unlike OpenAsset, leaves the use count alone, so HasAssetWhole can ask without recording a use.
base::Result<std::string> MemoryVault::StoredAsset(std::string_view ref) const {
  std::optional<std::string> id = vault::ParseAssetRef(ref);
  base::MutexLock lock(assets_mu_);
  auto it = id ? assets_.find(*id) : assets_.end();
  if (it == assets_.end()) return NotHeld(ref);
  return it->second.bytes;
}

bool MemoryVault::HasAssetWhole(std::string_view ref) const { return StoredAsset(ref).ok(); }

void MemoryVault::ForgetAsset(std::string_view ref) {
  std::optional<std::string> id = vault::ParseAssetRef(ref);
  base::MutexLock lock(assets_mu_);
  // The use count goes with the entry: Uses answers 0 afterwards, and a later import starts again
  // from 0.
  if (id) assets_.erase(*id);
}

int MemoryVault::Uses(std::string_view ref) const {
  std::optional<std::string> id = vault::ParseAssetRef(ref);
  base::MutexLock lock(assets_mu_);
  auto it = id ? assets_.find(*id) : assets_.end();
  return it == assets_.end() ? 0 : it->second.uses;
}

// The pointer is for use only while engine_mu_ stays held.
notedoc::Doc* MemoryVault::LiveDoc(std::string_view id) {
  auto it = notes_.find(id);
  return it == notes_.end() ? nullptr : it->second.doc.get();
}

base::Result<void> MemoryVault::AddPages(const std::vector<canvas::Element>& pages,
                                         std::string_view id) {
  // Comes before the read-only check, so an empty list succeeds even on a read-only vault and is
  // not counted in add_pages_calls_.
  if (pages.empty()) return {};
  if (read_only_) return base::Error::New(std::string(kReadOnlyFolder));
  base::MutexLock engine(engine_mu_);
  // Counts calls that get this far, including those that then fail on an unknown id or change
  // nothing.
  ++add_pages_calls_;
  notedoc::Doc* doc = LiveDoc(id);
  if (!doc) return base::Error::New(fmt::format("reconcile: no note {}", id));
  base::Result<bool> changed = AddPagesTo(*doc, pages);
  if (!changed.ok()) return changed.error();
  // An unchanged document keeps its projection, which still matches.
  if (!*changed) return {};
  return Project(id, *doc);
}

base::Result<notedoc::Board> MemoryVault::CanvasOf(std::string_view id) {
  base::MutexLock engine(engine_mu_);
  notedoc::Doc* doc = LiveDoc(id);
  if (!doc) return base::Error::New(fmt::format("reconcile: no note {}", id));
  return CanvasIn(*doc);
}

base::Result<void> MemoryVault::SetPageText(const std::vector<PageTextSet>& sets,
                                            std::string_view id) {
  if (sets.empty()) return {};
  if (read_only_) return base::Error::New(std::string(kReadOnlyFolder));
  base::MutexLock engine(engine_mu_);
  notedoc::Doc* doc = LiveDoc(id);
  if (!doc) return base::Error::New(fmt::format("reconcile: no note {}", id));
  base::Result<bool> changed = SetPageTextIn(*doc, sets);
  if (!changed.ok()) return changed.error();
  if (!*changed) return {};
  return Project(id, *doc);
}

void MemoryVault::SnapshotSoon(std::string_view id) {
  base::MutexLock lock(assets_mu_);
  snapshots_.emplace_back(id);
}

std::vector<std::string> MemoryVault::SnapshotsAsked() const {
  base::MutexLock lock(assets_mu_);
  return snapshots_;
}

// Folders are compared as whole strings: with "A" listed, "A/B" may still be written.
bool MemoryVault::MayWriteFolder(std::string_view folder) const {
  return std::find(reader_folders_.begin(), reader_folders_.end(), folder) == reader_folders_.end();
}

}  // namespace tavry::reconcile::docimport
