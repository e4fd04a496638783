// What document import, page text and recognition need of a vault, in one narrow face: its notes
// and their ids, stored attachments and projections, the engine's page edits of a whiteboard, and
// the rights of this device. The vault's coordinator implements it; MemoryVault (memory_vault.h)
// is a whole vault in memory for tests and tools.
//
// Thread safety: every member may be called from any thread. AddPages, SetPageText and CanvasOf
// each hold the engine's lock from start to end; the reads of the index, projections and
// attachments take no engine lock.
#ifndef TAVRY_RECONCILE_DOCIMPORT_DOCUMENT_VAULT_H_
#define TAVRY_RECONCILE_DOCIMPORT_DOCUMENT_VAULT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "canvas/element.h"
#include "notedoc/board.h"

namespace tavry::reconcile::docimport {

// The refusal of every note edit of a read-only copy.
inline constexpr std::string_view kReadOnlyFolder = "this folder was shared with you to read";

// One page read by the recogniser, to be written into its whiteboard.
struct PageTextSet {
  std::string element;  // the element id
  std::string was;      // the "ix" the page had when it was read
  std::string index;    // the reference of the new text index
  std::string reader;   // the recogniser's name
};

// Pages judged not scanned, kept for the vault's lifetime and never stored. Thread safe.
class NotScans {
 public:
  bool Contains(const std::string& key) const {
    base::MutexLock lock(mu_);
    return keys_.contains(key);
  }
  void Add(std::string key) {
    base::MutexLock lock(mu_);
    keys_.insert(std::move(key));
  }

 private:
  mutable base::Mutex mu_;
  absl::flat_hash_set<std::string> keys_ ABSL_GUARDED_BY(mu_);
};

class DocumentVault {
 public:
  virtual ~DocumentVault() = default;

  // The vault's lifetime context; nothing before opening has finished or once closing began.
  virtual std::optional<base::Context> Lifetime() const = 0;
  // Starts `task` on a thread of its own that the vault's close waits for; false (and the task
  // never runs) when the vault is closing.
  virtual bool Background(std::function<void()> task) = 0;
  // Runs `task` on the calling thread, counted so that the close waits for it; false (not run)
  // when the vault is closing.
  virtual bool BackgroundWait(const std::function<void()>& task) = 0;

  // The note index, under its own read lock.
  virtual std::optional<std::string> IDForPath(std::string_view path) const = 0;
  virtual std::optional<std::string> PathForID(std::string_view id) const = 0;
  virtual std::vector<std::string> IDs() const = 0;
  // Creates the note at `path` with that head and body. Refused with kReadOnlyFolder in a
  // read-only copy, and with "<path>: file already exists" (base::ErrExist) when a note or file
  // is at `path`: what is there is never written over.
  virtual base::Result<void> CreateNoteWithHead(std::string_view path, std::string_view head,
                                                std::string_view body) = 0;

  // The text of the note's last stored projection: its body, or a whiteboard's SVG. Error:
  // vsync::ErrNoProjection ("vsync: no projection stored for this note").
  virtual base::Result<std::string> Projection(std::string_view id) const = 0;
  // Stores bytes as an attachment with no vault path; returns its content address.
  virtual base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                            std::string_view media) = 0;
  // An attachment's bytes by its reference, recording that it was used now. Error when it is not
  // held on this device.
  virtual base::Result<std::string> OpenAsset(std::string_view ref) = 0;
  // The same without recording the use.
  virtual base::Result<std::string> StoredAsset(std::string_view ref) const = 0;
  // Whether the attachment and every piece of it are held on this device.
  virtual bool HasAssetWhole(std::string_view ref) const = 0;

  // Adds page elements to a whiteboard's live document and commits. Errors: kReadOnlyFolder,
  // "reconcile: AddPages was given a %q" for an element that is not a page (nothing added), the
  // document's.
  virtual base::Result<void> AddPages(const std::vector<canvas::Element>& pages,
                                      std::string_view id) = 0;
  // The whiteboard's elements and header as its live document holds them.
  virtual base::Result<notedoc::Board> CanvasOf(std::string_view id) = 0;
  // Writes recognised page text indexes into a whiteboard, dropping results for pages that
  // changed since they were read. Errors: kReadOnlyFolder, the document's.
  virtual base::Result<void> SetPageText(const std::vector<PageTextSet>& sets,
                                         std::string_view id) = 0;
  // Asks for a snapshot of the note's document soon; never waits.
  virtual void SnapshotSoon(std::string_view id) = 0;

  // A limited copy whose role is reader or commenter.
  virtual bool ReadOnly() const = 0;
  // Whether this person's role at the folder is known and may write.
  virtual bool MayWriteFolder(std::string_view folder) const = 0;
  virtual NotScans& OcrNotScans() = 0;
};

}  // namespace tavry::reconcile::docimport

#endif  // TAVRY_RECONCILE_DOCIMPORT_DOCUMENT_VAULT_H_
