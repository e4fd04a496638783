// Attachments: files imported into the store as content-addressed assets, the embeds of a note
// turned into references, stored assets opened, and assets fetched from the vault's node.
#include "vault/assets.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "base/crypto.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/resolve_links.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ref_text.h"
#include "vault/vault.h"

namespace tavry::reconcile {
namespace {

// The reference text of the note's stored document.
base::Result<std::string> RefTextOf(const crdt::Doc& doc) {
  // A whiteboard's references sit in its canvas and a plain note's in its body, so just one of the
  // two is read and the other is passed as empty.
  if (!notedoc::IsWhiteboard(doc)) {
    TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
    return RefText(body, nullptr);
  }
  TAVRY_ASSIGN_OR_RETURN(notedoc::Board board, notedoc::ReadCanvas(doc));
  return RefText("", &board);
}

}  // namespace

// The store takes the bytes first; the path is recorded and the asset announced only once there is
// a reference, so a failed import leaves neither behind.
base::Result<vsync::AssetRef> Coordinator::ImportAssetAt(std::istream& in, std::string media_type,
                                                         const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref,
                         cx_->docs->ImportAsset(in, std::move(media_type)));
  UnskipAsset(ref);
  // An empty path means the bytes came without a vault file, so the table gets no entry.
  if (!path.empty()) cx_->assets->Record(path, ref);
  Announce(vsync::AssetIDOf(ref));
  return ref;
}

base::Result<vsync::AssetRef> Coordinator::ImportAsset(std::istream& in, std::string media_type) {
  return ImportAssetAt(in, std::move(media_type), "");
}

base::Result<vsync::AssetRef> Coordinator::ImportAssetFrom(std::istream& in, std::string media_type,
                                                           const std::string& path) {
  return ImportAssetAt(in, std::move(media_type), path);
}

// Counts as a use of the attachment, but only once the store has opened it. AssetBytes goes to the
// store directly and leaves the use time alone.
base::Result<Coordinator::OpenedAsset> Coordinator::OpenAsset(const vsync::AssetRef& ref) {
  TAVRY_ASSIGN_OR_RETURN(auto opened, cx_->docs->OpenAsset(ref));
  attachment_policy_->TouchAsset(ref);
  return OpenedAsset{std::move(opened.first), opened.second.media_type, opened.second.size};
}

base::Result<std::string> Coordinator::AssetBytes(const vsync::AssetRef& ref, int64_t cap) {
  TAVRY_ASSIGN_OR_RETURN(auto opened, cx_->docs->OpenAsset(ref));
  // Checked before the buffer is made, so an oversized asset costs no memory. A size equal to
  // `cap` still passes.
  if (opened.second.size > cap) {
    return vsync::Detailed(ErrAssetTooLargeToRead, vsync::ShortHex(ref));
  }
  std::string out(static_cast<size_t>(opened.second.size), '\0');
  size_t at = 0;
  // A read may give fewer bytes than asked for: 10 bytes may come as 6 and then 4, with `at` going
  // 6, 10. Zero bytes before the end means the content is shorter than its stated size, which is
  // an error rather than a padded result. An empty asset skips the loop and gives "".
  while (at < out.size()) {
    TAVRY_ASSIGN_OR_RETURN(
        size_t n, opened.first.Read(reinterpret_cast<uint8_t*>(out.data()) + at, out.size() - at));
    if (n == 0) return vsync::Detailed(vsync::ErrAssetRead, vsync::ShortHex(ref));
    at += n;
  }
  return out;
}

// Keeps the order of first mention and lists a picture once. A reference is marked as met before
// its manifest is looked up, so one that does not qualify is not looked up again; one whose
// manifest cannot be read is left out silently.
std::vector<vsync::AssetRef> Coordinator::PicturesIn(
    std::string_view text, const std::function<bool(const vsync::AssetManifest&)>& qualifies) {
  std::vector<vsync::AssetRef> out;
  std::set<vsync::AssetRef> met;
  for (const std::string& target : vault::TargetsIn(text, vault::TargetPatterns::kMarkdownAndSvg)) {
    auto ref = AssetRefOf(target);
    if (!ref || !met.insert(*ref).second) continue;
    auto manifest = cx_->docs->AssetManifestOf(*ref);
    if (manifest.ok() && qualifies(*manifest)) out.push_back(*ref);
  }
  return out;
}

bool Coordinator::HasAssetWhole(const vsync::AssetRef& ref) {
  return cx_->docs->HasAssetWhole(ref);
}

std::optional<std::string> Coordinator::PathForAsset(const std::string& ref_hex) {
  return cx_->assets->PathFor(ref_hex);
}

// The file is opened first and then checked to lie inside the vault, so that a link swapped in
// between cannot lead the read elsewhere.
base::Result<std::unique_ptr<std::istream>> Coordinator::OpenVaultFile(const std::string& path) {
  auto abs = vault::AbsUnder(cx_->root, cx_->real_root, path);
  if (!abs.ok()) return base::Error::WrapText(path + ": ", vault::ErrEscapesVault);
  const int fd = open(abs->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error::Wrap("open " + path + ": ", base::ErrNotExist);
  // Judges the open descriptor, not the path, since the path may by now name another file.
  if (!base::FdWithin(fd, cx_->real_root)) {
    close(fd);
    return base::Error::WrapText(path + ": ", vault::ErrEscapesVault);
  }
  // Opening through /proc/self/fd reaches the very file just checked, whatever its path names now.
  // The stream has its own descriptor once constructed, so `fd` can be closed right after, but not
  // before.
  auto in = std::make_unique<std::ifstream>(fmt::format("/proc/self/fd/{}", fd), std::ios::binary);
  close(fd);
  if (!*in) return base::Error::Wrap("open " + path + ": ", base::ErrNotExist);
  return std::unique_ptr<std::istream>(std::move(in));
}

// True means imported. False means the file lies outside the vault or could not be opened: that is
// logged and the caller goes on with the next embed. An error means the import itself failed, and
// the caller stops.
base::Result<bool> Coordinator::ImportEmbedded(const std::string& note_path,
                                               const std::string& path) {
  auto in = OpenVaultFile(path);
  if (!in.ok()) {
    if (base::Is(in.error(), vault::ErrEscapesVault)) {
      base::Logf("[assets] {} embeds {}, which lies outside the vault: not imported", note_path,
                 path);
    } else {
      base::Logf("[assets] {} embeds {}, which is not on disk", note_path, path);
    }
    return false;
  }
  TAVRY_RETURN_IF_ERROR(ImportAssetAt(**in, MediaTypeOf(path), path));
  derived_->thumbs_current = false;
  return true;
}

// Works in two passes: first every embedded path gets an asset, then the document's paths are
// turned into references. The count covers embeds that have an asset, not just new ones: of three
// paths, one already in the table, one imported and one not on disk, it is 2.
Counted Coordinator::ImportNoteAssets(const std::string& rel) {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return {0, ErrNoDocument};
  auto doc = cx_->docs->Load(*note);
  if (!doc.ok()) return {0, doc.error()};
  const bool whiteboard = notedoc::IsWhiteboard(*doc);
  auto text = RefTextOf(*doc);
  if (!text.ok()) return {0, text.error()};
  int count = 0;
  for (const std::string& path :
       vault::PathsIn(*text, rel, vault::TargetPatterns::kMarkdownAndSvg)) {
    if (cx_->assets->DigestFor(path)) {
      ++count;
      continue;
    }
    auto imported = ImportEmbedded(rel, path);
    // Stops before the document is touched. What was imported so far stays in the table, so a
    // later run finds it there instead of importing it again.
    if (!imported.ok()) return {count, imported.error()};
    if (*imported) ++count;
  }
  // Asks the table that ImportAssetAt records into, so the rewriting has to come after the loop. A
  // path that was not imported has no digest here.
  auto lookup = [this](const std::string& path) { return cx_->assets->DigestFor(path); };
  // A whiteboard's paths sit in its canvas, so the engine converts them there; there is no body
  // text to replace.
  if (whiteboard) {
    auto converted = cx_->engine->ConvertWhiteboardAssets(rel, lookup);
    if (!converted.ok()) return {count, converted.error()};
    return {count, base::Ok()};
  }
  const std::string rewritten = vault::PathsToRefs(*text, rel, lookup);
  // Unchanged text is not stored, which spares the note an edit that changes nothing.
  if (rewritten != *text) {
    if (auto stored = cx_->engine->SetNoteBody(rel, rewritten); !stored.ok()) {
      return {count, stored.error()};
    }
  }
  return {count, base::Ok()};
}

base::Result<void> Coordinator::FetchAsset(const vsync::AssetRef& ref,
                                           const vsync::ScopeID& scope) {
  // Comes before the node is looked up, so an asset already held succeeds even with no node set.
  if (cx_->docs->HasAssetWhole(ref)) return base::Ok();
  const std::string node = cx_->cloud.CloudURL();
  if (node.empty()) return ErrNoCloudNode;
  TAVRY_RETURN_IF_ERROR(cx_->cloud.PullAsset(node, ref, scope));
  // A pull that reports success is still checked against the store, so Ok means the asset is held
  // whole.
  if (!cx_->docs->HasAssetWhole(ref))
    return vsync::Detailed(vsync::ErrAssetNotStored, vsync::ShortHex(ref));
  // FetchedFrom takes shared scopes only, and without the key ring the home scope cannot be told
  // apart, so nothing is recorded then.
  if (cx_->attach.use && cx_->ring && scope != cx_->ring->HomeScope())
    cx_->attach.use->FetchedFrom(ref, scope);
  derived_->thumbs_current = false;
  return base::Ok();
}

}  // namespace tavry::reconcile
