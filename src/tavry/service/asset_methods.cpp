// Attachments from the page: content stored as a file under "assets" or in the document store,
// read back for display, and copies saved wherever the user chooses.
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "pagerender/pagerender.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/display_asset.h"
#include "reconcile/coordinator/pdf_details.h"
#include "remoteimage/fetch.h"
#include "tavry/config/page_paths.h"
#include "tavry/host/save_copy.h"
#include "tavry/service/method_table.h"
#include "vault/assets.h"
#include "vault/vault.h"

namespace tavry {

namespace {

using appshell::Json;

const base::Error ErrNotArrived = base::Error::New("this file has not arrived on this device yet");

// The largest content the page may hand over at once, checked on the Base64 text (four
// characters for every three bytes) before anything is decoded.
constexpr size_t kMaxAssetBytes = size_t{256} << 20;
constexpr size_t kMaxAssetText = (kMaxAssetBytes + 2) / 3 * 4;

base::Result<Json> SaveAsset(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 0));
  // The vault takes only the name's last element, but a name the page could not send as a path
  // is refused before it comes near the folder.
  TAVRY_RETURN_IF_ERROR(PagePath(*rt->v, name));
  TAVRY_ASSIGN_OR_RETURN(std::string content, TextArg(m.args, 1));
  if (content.size() > kMaxAssetText) {
    return base::Error::New("decoding asset " + base::Quote(name) + ": larger than 256 MiB");
  }
  auto decoded = base::FromBase64(content);
  if (!decoded) {
    return base::Error::New("decoding asset " + base::Quote(name) + ": illegal base64 data");
  }
  const std::string bytes(decoded->begin(), decoded->end());
  decoded.reset();
  TAVRY_ASSIGN_OR_RETURN(auto c, m.svc.AssetCoordinator(WithRuntime(m.call, rt)));
  if (c == nullptr) {
    TAVRY_ASSIGN_OR_RETURN(std::string path, rt->v->assets().WriteAsset(name, bytes));
    return Json(std::move(path));
  }
  std::string path;
  if (rt->KeepsPlainFiles()) {
    TAVRY_ASSIGN_OR_RETURN(path, rt->v->assets().WriteAsset(name, bytes));
  }
  std::istringstream in(bytes);
  TAVRY_ASSIGN_OR_RETURN(vsync::AssetRef ref,
                         c->assets().ImportAssetFrom(in, reconcile::MediaTypeOf(name), path));
  return Json(reconcile::FormAssetRef(ref, name));
}

// The stored attachment a reference text names, when all of it is on this device.
base::Result<vsync::AssetRef> WholeAsset(reconcile::Coordinator& c, const std::string& text) {
  auto ref = reconcile::AssetRefOf(text);
  if (!ref) return base::Error::New("not an asset reference: " + base::Quote(text));
  if (!c.assets().HasAssetWhole(*ref)) return ErrNotArrived;
  return *ref;
}

// The next piece of an opened attachment, as the atomic write takes it.
atomicfile::Source Pieces(vsync::AssetReader& reader, std::vector<uint8_t>& buf) {
  return [&reader, &buf]() -> base::Result<std::string_view> {
    TAVRY_ASSIGN_OR_RETURN(size_t n, reader.Read(buf.data(), buf.size()));
    return std::string_view(reinterpret_cast<const char*>(buf.data()), n);
  };
}

// What one display read may hold in memory (it goes to the page as one Base64 text): the most the
// page can store at once. A larger attachment is saved as a copy instead.
constexpr int64_t kMaxShownBytes = int64_t{kMaxAssetBytes};

base::Result<Json> ReadAssetRef(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t level, IntArg(m.args, 1, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::AssetRef ref, WholeAsset(*c, text));
  auto shown = c->assets().OpenAssetForDisplay(level, ref);
  if (!shown.ok()) {
    // The page keeps the picture it has rather than fetch the same one again.
    if (base::Is(shown.error(), reconcile::ErrSameAtEveryLevel)) {
      return Json{{"sameAtEveryLevel", true}};
    }
    return shown.error();
  }
  if (shown->size > kMaxShownBytes) {
    return base::Error::New("this file is too large to show; save a copy to open it");
  }
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, reconcile::ReadWholeAsset(*shown));
  return Json{{"mediaType", shown->media_type},
              {"dataB64",
               base::Base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})}};
}

// The attachment file the page names by its vault path, opened below the vault's folder: the
// path was checked, but a link swapped in after the check must lead the read nowhere, so none is
// followed on the way or at the end.
struct OpenedFile {
  base::Fd fd;
  std::string name;
  int64_t size = 0;
};

base::Result<OpenedFile> OpenAssetFile(const MethodCall& m, const RuntimePtr& rt) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string abs, rt->v->assets().AssetPath(path));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, rt->v->Rel(abs));
  auto fd = base::OpenFileBeneath(rt->v->Root(), rel);
  if (!fd.ok()) {
    if (base::IsLinkRefusal(fd.error())) {
      return base::Error::WrapText("path escapes vault: " + path, vault::ErrEscapesVault);
    }
    return ErrNotArrived;
  }
  struct stat st;
  if (fstat(fd->get(), &st) != 0) return ErrNotArrived;
  return OpenedFile{*std::move(fd), base::BasePath(rel), st.st_size};
}

base::Result<Json> SaveAssetAs(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(OpenedFile file, OpenAssetFile(m, rt));
  TAVRY_ASSIGN_OR_RETURN(std::string saved, SaveFileCopy(file.fd.get(), file.name));
  return Json(std::move(saved));
}

base::Result<Json> SaveAssetRefAs(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(vsync::AssetRef ref, WholeAsset(*c, text));
  TAVRY_ASSIGN_OR_RETURN(auto opened, c->assets().OpenAsset(ref));
  std::vector<uint8_t> buf(vsync::kAssetPieceSize);
  TAVRY_ASSIGN_OR_RETURN(std::string saved, SaveBytesCopy(name, Pieces(opened.reader, buf)));
  return Json(std::move(saved));
}

// The bytes of a PDF a note embeds: a stored attachment by its reference, or a file of the
// vault's attachments by its vault path; at most the renderer's largest PDF.
base::Result<std::string> PDFBytesOf(const MethodCall& m, const RuntimePtr& rt) {
  TAVRY_ASSIGN_OR_RETURN(std::string target, TextArg(m.args, 0));
  if (target.starts_with(vault::kAssetRefPrefix)) {
    auto c = rt->Coordinator();
    if (c == nullptr) return ErrNoDeviceSync;
    TAVRY_ASSIGN_OR_RETURN(vsync::AssetRef ref, WholeAsset(*c, target));
    TAVRY_ASSIGN_OR_RETURN(auto opened, c->assets().OpenAsset(ref));
    if (opened.size > reconcile::kMaxPDFBytes) return reconcile::ErrPDFNotHere;
    return reconcile::ReadWholeAsset(opened);
  }
  TAVRY_ASSIGN_OR_RETURN(OpenedFile file, OpenAssetFile(m, rt));
  if (file.size > reconcile::kMaxPDFBytes) return reconcile::ErrPDFNotHere;
  return base::ReadToEnd(file.fd.get(), file.name);
}

// The page's characters as lines of text where they stand, measured from the page's top left:
// what the page lays over the picture so that its text can be chosen and copied.
Json PageLines(const std::vector<pagerender::Char>& chars, double height) {
  Json lines = Json::array();
  std::string text;
  pagerender::Rect box;
  bool any = false;
  auto flush = [&] {
    if (any && text.find_first_not_of(' ') != std::string::npos) {
      lines.push_back({{"t", text},
                       {"x", box.left},
                       {"y", height - box.top},
                       {"w", box.Width()},
                       {"h", box.Height()}});
    }
    text.clear();
    any = false;
  };
  for (const pagerender::Char& c : chars) {
    if (c.rune == '\n' || c.rune == '\r') {
      flush();
      continue;
    }
    base::AppendRune(text, static_cast<char32_t>(c.rune));
    if (c.box.Width() <= 0 && c.box.Height() <= 0) continue;
    if (!any) {
      box = c.box;
      any = true;
    } else {
      box = {std::min(box.left, c.box.left), std::min(box.bottom, c.box.bottom),
             std::max(box.right, c.box.right), std::max(box.top, c.box.top)};
    }
  }
  flush();
  return lines;
}

// One page of an embedded PDF at a level of detail (0 full, 1 and 2 reduced pictures): the page
// count, the page's size in points, its picture as SVG and its lines of text.
base::Result<Json> PDFPage(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, PDFBytesOf(m, rt));
  TAVRY_ASSIGN_OR_RETURN(int64_t index, IntArg(m.args, 1, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t level, IntArg(m.args, 2, 0));
  TAVRY_ASSIGN_OR_RETURN(auto doc, pagerender::OpenVector(std::move(bytes)));
  const int pages = doc->NumPages();
  if (pages == 0) return reconcile::ErrPDFNoPages;
  if (index < 0 || index >= pages) {
    return base::Error::New("this PDF has no page " + std::to_string(index + 1));
  }
  TAVRY_ASSIGN_OR_RETURN(pagerender::VectorPage page,
                         doc->Page(base::Context{}, static_cast<int>(index)));
  TAVRY_ASSIGN_OR_RETURN(
      std::string svg,
      pagerender::ExpandPicture(page.picture.bytes, std::clamp<int64_t>(level, 0, 2)));
  const pagerender::PageBox box = doc->Boxes()[static_cast<size_t>(index)];
  return Json{{"pages", pages},        {"page", index},
              {"width", box.width},    {"height", box.height},
              {"svg", std::move(svg)}, {"lines", PageLines(page.chars, box.height)}};
}

constexpr int kFirst[] = {0};

// The vault path of the attachment an embed or link of the note names, wherever in the vault it
// lies (its path, else its name); null when it names none.
base::Result<Json> FindAttachment(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string note, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, TextArg(m.args, 1));
  std::optional<std::string> found = rt->v->assets().Find(note, target);
  return found ? Json(*found) : Json(nullptr);
}

// A picture the page names by address, fetched here: {"name", "mediaType", "data"} (Base64).
base::Result<Json> FetchRemoteImage(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string address, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(remoteimage::RemoteImage img, remoteimage::FetchRemoteImage(address));
  return Json{{"name", img.name}, {"mediaType", img.media_type}, {"data", std::move(img.data)}};
}

constexpr MethodEntry kAssetMethods[] = {
    {"SaveAsset", SaveAsset, kFirst},
    {"ReadAssetRef", ReadAssetRef, {}},
    {"SaveAssetAs", SaveAssetAs, kFirst},
    {"SaveAssetRefAs", SaveAssetRefAs, {}},
    {"PDFPage", PDFPage, kFirst},
    {"FetchRemoteImage", FetchRemoteImage, {}},
    {"FindAttachment", FindAttachment, kFirst},
};

}  // namespace

std::span<const MethodEntry> AssetMethods() { return kAssetMethods; }

}  // namespace tavry
