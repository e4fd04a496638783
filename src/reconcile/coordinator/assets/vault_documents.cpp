/*
 * Translates between the text ids and references that document import uses and the binary ids of
 * the vault's index, engine and attachment store. Calls convert their argument first and answer a
 * malformed one with an error, nullopt, false or no action, depending on the return type. Board
 * reads and changes alike go through the live engine's EditBoard, which hands the current board to
 * a callback and takes back operations. Work that must not outlast the vault goes through its
 * handlers, and Lifetime tells a long import when closing has begun.
 */
#include "reconcile/coordinator/assets/vault_documents.h"

#include <fmt/format.h>

#include <istream>
#include <streambuf>

#include "base/crypto.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/docimport/board_pages.h"
#include "vault/assets.h"
#include "vsync/docstore/projection_errors.h"

namespace tavry::reconcile {
namespace {

// Bytes read as a stream in place, so that a strip of megabytes is not copied to be stored. The
// store reads its input twice, so the stream seeks.
class ViewBuf : public std::streambuf {
 public:
  // The whole view is the read area and nothing refills it, so reading past the last byte is end
  // of file. The bytes must outlive the stream.
  explicit ViewBuf(std::string_view bytes) {
    char* p = const_cast<char*>(bytes.data());  // only ever read
    setg(p, p, p + bytes.size());
  }

 protected:
  // With 10 bytes and 4 read, moving 3 from the current place gives 7 and -2 from the end gives 8.
  // Position 10 is allowed, as the end, but 11 or -1 fails and leaves the read position where it
  // was.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type from = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    const off_type at = from + off;
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos_type(at);
  }
  // The default seekpos always fails, so without this override rewinding to an absolute position
  // would not work.
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// Both the digits and the length must fit: valid hexadecimal of 30 digits gives 15 bytes and is
// refused, since a note id has 16.
std::optional<vsync::NoteID> NoteOf(std::string_view id) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(id);
  vsync::NoteID note{};
  if (!bytes || bytes->size() != note.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), note.begin());
  return note;
}

std::optional<vsync::AssetRef> AssetOf(std::string_view ref) {
  std::optional<std::string> hex = vault::ParseAssetRef(ref);
  std::optional<std::vector<uint8_t>> bytes = hex ? base::FromHex(*hex) : std::nullopt;
  vsync::AssetRef asset{};
  if (!bytes || bytes->size() != asset.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), asset.begin());
  return asset;
}

base::Error NotAReference(std::string_view ref) {
  return base::Error::New(fmt::format("reconcile: {} is not an attachment reference", ref));
}

base::Error NoNote(std::string_view id) {
  return base::Error::New(fmt::format("reconcile: no note {}", id));
}

base::Result<std::string> ReadBounded(AssetStore::OpenedAsset& opened, std::string_view ref) {
  // Decided from the stated size before anything is read, so a huge attachment costs no memory.
  // Exactly 268,435,456 bytes is still read.
  if (opened.size > VaultDocuments::kMaxOpenedBytes) {
    return base::Error::New(
        fmt::format("reconcile: attachment {} is {} bytes, over the {} read "
                    "whole",
                    ref, opened.size, VaultDocuments::kMaxOpenedBytes));
  }
  return ReadWholeAsset(opened);
}

}  // namespace

VaultDocuments* VaultDocuments::Of(const Coordinator& vault) {
  return vault.Find<VaultDocuments>();
}

// fn has finished by the time this returns, which is why it may fill the caller's locals. The
// wait's own result is dropped because ran also covers a vault without this part.
bool VaultDocuments::With(Coordinator& vault, const std::function<void(VaultDocuments&)>& fn) {
  bool ran = false;
  (void)vault.BackgroundWait([&] {
    // Looked up inside the task and not before it, because the close that deletes the part waits
    // for the task.
    if (VaultDocuments* part = Of(vault)) {
      fn(*part);
      ran = true;
    }
  });
  return ran;
}

// Asked anew by each caller: a context handed out before the close carries the handlers' token,
// while after it there is none to hand out.
std::optional<base::Context> VaultDocuments::Lifetime() const {
  if (cx_.Closing()) return std::nullopt;
  return base::Context{cx_.handlers.Token()};
}

bool VaultDocuments::Background(std::function<void()> task) {
  return cx_.handlers.Start(std::move(task));
}

bool VaultDocuments::BackgroundWait(const std::function<void()>& task) {
  return cx_.handlers.Run(task);
}

std::optional<std::string> VaultDocuments::IDForPath(std::string_view path) const {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(path);
  if (!note) return std::nullopt;
  return base::Hex(*note);
}

std::optional<std::string> VaultDocuments::PathForID(std::string_view id) const {
  std::optional<vsync::NoteID> note = NoteOf(id);
  return note ? cx_.index.PathForID(*note) : std::nullopt;
}

std::vector<std::string> VaultDocuments::IDs() const {
  std::vector<std::string> out;
  for (const vsync::NoteID& note : cx_.index.IDs()) out.push_back(base::Hex(note));
  return out;
}

base::Result<void> VaultDocuments::CreateNoteWithHead(std::string_view path, std::string_view head,
                                                      std::string_view body) {
  // A taken path is refused and not renamed here, so the importer learns of it and can try the
  // next name, and the existing note stays untouched.
  return vault_.edits().CreateNoteWithHead(std::string(path), head, body, OnTaken::kRefuse);
}

base::Result<std::string> VaultDocuments::Projection(std::string_view id) const {
  std::optional<vsync::NoteID> note = NoteOf(id);
  std::optional<Projected> projected = note ? cx_.engine->projections().Get(*note) : std::nullopt;
  // A malformed id and a note without a projection give the same error.
  if (!projected) return vsync::ErrNoProjection;
  return std::move(projected->text);
}

base::Result<std::array<uint8_t, 32>> VaultDocuments::ImportAsset(std::string_view bytes,
                                                                  std::string_view media) {
  ViewBuf buf(bytes);
  std::istream in(&buf);
  return vault_.assets().ImportAsset(in, std::string(media));
}

base::Result<std::string> VaultDocuments::OpenAsset(std::string_view ref) {
  std::optional<vsync::AssetRef> asset = AssetOf(ref);
  if (!asset) return NotAReference(ref);
  // Goes through the coordinator's AssetStore, whereas StoredAsset asks the document store
  // directly.
  base::Result<AssetStore::OpenedAsset> opened = vault_.assets().OpenAsset(*asset);
  if (!opened.ok()) return opened.error();
  return ReadBounded(*opened, ref);
}

base::Result<std::string> VaultDocuments::StoredAsset(std::string_view ref) const {
  std::optional<vsync::AssetRef> asset = AssetOf(ref);
  if (!asset) return NotAReference(ref);
  auto stored = cx_.docs->assets().OpenAsset(*asset);
  if (!stored.ok()) return stored.error();
  // The store returns a stream and a manifest; repacking them lets both ways of opening share the
  // size bound in ReadBounded.
  AssetStore::OpenedAsset opened{std::move(stored->first), stored->second.media_type,
                                 stored->second.size};
  return ReadBounded(opened, ref);
}

bool VaultDocuments::HasAssetWhole(std::string_view ref) const {
  std::optional<vsync::AssetRef> asset = AssetOf(ref);
  return asset && cx_.docs->assets().HasAssetWhole(*asset);
}

base::Result<void> VaultDocuments::AddPages(const std::vector<canvas::Element>& pages,
                                            std::string_view id) {
  // Nothing to add is a success even for an id that names no note, as the id has not been looked
  // at yet.
  if (pages.empty()) return {};
  std::optional<vsync::NoteID> note = NoteOf(id);
  if (!note) return NoNote(id);
  base::Result<bool> added = cx_.engine->live().EditBoard(
      [&](const notedoc::Board&) { return docimport::PageAddOps(pages); }, *note);
  if (!added.ok()) return added.error();
  return {};
}

base::Result<notedoc::Board> VaultDocuments::CanvasOf(std::string_view id) {
  std::optional<vsync::NoteID> note = NoteOf(id);
  if (!note) return NoNote(id);
  notedoc::Board seen;
  // A read made as an edit with no operations, so the copy is taken from the live board inside the
  // callback.
  base::Result<bool> read = cx_.engine->live().EditBoard(
      [&](const notedoc::Board& board) -> base::Result<std::vector<canvas::Op>> {
        seen = board;
        return std::vector<canvas::Op>{};
      },
      *note);
  if (!read.ok()) return read.error();
  return seen;
}

base::Result<void> VaultDocuments::SetPageText(const std::vector<docimport::PageTextSet>& sets,
                                               std::string_view id) {
  if (sets.empty()) return {};
  std::optional<vsync::NoteID> note = NoteOf(id);
  if (!note) return NoNote(id);
  // The operations are worked out from the board the callback receives, not from an earlier
  // CanvasOf copy that may be out of date.
  base::Result<bool> set = cx_.engine->live().EditBoard(
      [&](const notedoc::Board& board) -> base::Result<std::vector<canvas::Op>> {
        return docimport::PageTextOps(board, sets);
      },
      *note);
  if (!set.ok()) return set.error();
  return {};
}

void VaultDocuments::SnapshotSoon(std::string_view id) {
  // A malformed id is ignored without a word, since there is no result to report it in.
  if (std::optional<vsync::NoteID> note = NoteOf(id)) cx_.engine->SnapshotSoon(*note);
}

// True also when the vault is writable in some folder but not at its root, which the empty path
// stands for.
bool VaultDocuments::ReadOnly() const { return cx_.ReadOnlyCopy() || !vault_.MayWriteFolder(""); }

bool VaultDocuments::MayWriteFolder(std::string_view folder) const {
  return vault_.MayWriteFolder(folder);
}

}  // namespace tavry::reconcile
