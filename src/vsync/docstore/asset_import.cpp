// Importing an attachment from a stream. Its pieces are filed and sealed under the asset id,
// which only the whole content's manifest gives, so the content is read twice: once to hash its
// pieces, once to check, seal and store each as it is read again. Neither pass holds more than
// one piece. A durable mark names the import while its pieces go in, so that a crash between
// the first piece and the manifest leaves nothing the next open does not take out again.
#include "base/log.h"
#include "base/os_error.h"
#include "base/sha256.h"
#include "vsync/docstore/asset_chunks.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

std::string AssetChunks::ImportMarks() const { return s_.blobs.root() + "/importing"; }

base::Result<AssetRef> AssetChunks::ImportAsset(std::istream& in, std::string media_type) {
  const std::istream::pos_type start = in.tellg();
  if (start == std::istream::pos_type(-1)) {
    return Detailed(ErrAssetRead, "the stream cannot be read twice");
  }
  TAVRY_ASSIGN_OR_RETURN(AssetManifest manifest, AssetManifestFrom(in, std::move(media_type)));
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, EncodeAssetManifest(manifest));
  const AssetRef ref = base::Sha256Of(encoded);
  in.clear();
  if (!in.seekg(start)) return Detailed(ErrAssetRead, "the stream cannot be read twice");
  std::vector<uint8_t> buf(kAssetPieceSize);
  auto stored = StoreAsset(ref, manifest, [&](size_t i) -> base::Result<base::ByteSpan> {
    // Past the last piece one byte is asked for: content that grew since it was hashed.
    const size_t want = i < manifest.pieces.size() ? AssetPieceLength(manifest, i) : 1;
    TAVRY_ASSIGN_OR_RETURN(size_t got, ReadAssetBytes(in, std::span(buf.data(), want)));
    return base::ByteSpan(buf.data(), got);
  });
  if (!stored.ok()) {
    if (base::Is(stored.error(), ErrAssetMismatch)) {
      return base::Error::Wrap("vsync: the content changed while it was imported: ",
                               stored.error());
    }
    return stored.error();
  }
  return ref;
}

base::Result<void> AssetChunks::MarkImport(const NoteID& id) {
  return s_.fs.ReplaceFile(ImportMarks() + "/" + NoteHex(id), "", 0600);
}

void AssetChunks::ImportDone(const NoteID& id) {
  // A mark left behind costs the next open one look at a whole attachment.
  (void)s_.fs.Remove(ImportMarks() + "/" + NoteHex(id));
}

void AssetChunks::UndoImport(const std::vector<ChunkKey>& stored, const NoteID& id, bool marked) {
  if (stored.empty()) {
    if (marked) ImportDone(id);
    return;
  }
  std::set<Hash32> hashes;
  for (const ChunkKey& k : stored) hashes.insert(k.hash);
  if (auto undone = s_.blobs.DeleteMany(id, hashes); !undone.ok()) {
    base::Logf("vsync: asset {}: the pieces of a failed import stay until the next open: {}",
               ShortHex(id), undone.error().Text());
    return;
  }
  s_.touched(id);
  if (marked) ImportDone(id);
}

base::Result<int> AssetChunks::SettleImports() {
  auto marks = s_.fs.ReadDir(ImportMarks());
  if (!marks.ok()) {
    if (base::Is(marks.error(), base::ErrNotExist)) return 0;
    return marks.error();
  }
  int undone = 0;
  for (const DirEntry& e : *marks) {
    const std::string path = ImportMarks() + "/" + e.name;
    if (auto id = ParseNoteIDHex(e.name); id && !AssetAt(*id)) {
      // The manifest goes in last: without it, what is filed under the id is a cut-off import.
      TAVRY_RETURN_IF_ERROR(s_.docs.whole_notes().DeleteNote(*id));
      ++undone;
    }
    TAVRY_RETURN_IF_ERROR(s_.fs.Remove(path));
  }
  return undone;
}

}  // namespace tavry::vsync
