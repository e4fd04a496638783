// Text recognised in the pictures notes embed: which pictures wait for it, the pass that reads
// them (or copies what one scope already knows into the others), and reading the text back for
// the index, quotes and the page. The text itself is a page text attachment each scope's derived
// document names, so every device and member reads it without reading the picture again.
#include <fmt/format.h>

#include <map>
#include <sstream>

#include "base/crypto.h"
#include "base/error_list.h"
#include "base/mutex.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "pageocr/scan.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/image_text_memo.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/doc_quotes.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/docimport/import.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// Smaller pictures are icons and decorations, seldom worth the recogniser's time.
constexpr int64_t kMinRecognised = 30'720;

bool Recognisable(const vsync::AssetManifest& m) {
  return m.size >= kMinRecognised && (m.media_type == "image/jpeg" || m.media_type == "image/png" ||
                                      m.media_type == "image/gif");
}

// Page texts by their attachment: the bytes under a reference never change, so a text read once
// stands for as long as the attachment is held here. Indexing reads every note's picture text,
// and a text read from the store costs a decryption each time. Shared by every open vault.
class PageTextMemo {
 public:
  std::optional<std::string> Get(const vsync::AssetRef& ref) {
    base::MutexLock lock(mu_);
    auto it = texts_.find(ref);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }
  void Put(const vsync::AssetRef& ref, const std::string& text) {
    base::MutexLock lock(mu_);
    if (text.size() > kMaxBytes) return;
    // Dropped whole when full: reading them again is only slower.
    if (bytes_ + text.size() > kMaxBytes) {
      texts_.clear();
      bytes_ = 0;
    }
    if (texts_.emplace(ref, text).second) bytes_ += text.size();
  }

 private:
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  base::Mutex mu_;
  std::map<vsync::AssetRef, std::string> texts_ ABSL_GUARDED_BY(mu_);
  size_t bytes_ ABSL_GUARDED_BY(mu_) = 0;
};

PageTextMemo& Memo() {
  static PageTextMemo memo;
  return memo;
}

std::string PageTextRef(const vsync::AssetRef& ref) { return "tavry-asset:" + base::Hex(ref); }

void PutText(DerivedWrites& writes, const vsync::AssetRef& picture,
             const std::vector<vsync::ScopeID>& missing, const notedoc::Derived& entry) {
  const std::string key = base::Hex(picture);
  for (const vsync::ScopeID& scope : missing) {
    writes[scope][key] = {.text = entry.text, .by = entry.by, .thumb = ""};
  }
}

}  // namespace

std::vector<PictureWork::DerivedJob> PictureWork::ImageJobs(const std::function<bool()>& ended) {
  if (cx_.ReadOnlyCopy()) return {};
  std::vector<DerivedJob> kept;
  for (DerivedJob& job : DerivedJobs(Recognisable, &notedoc::Derived::text, ended)) {
    if (!job.known.text.empty() || cx_.docs->assets().HasAssetWhole(job.ref))
      kept.push_back(std::move(job));
  }
  return kept;
}

int PictureWork::ImagesWaiting(std::stop_token stop) {
  int waiting = 0;
  for (const DerivedJob& job : ImageJobs([&] { return stop.stop_requested() || cx_.Closing(); })) {
    if (job.known.text.empty()) ++waiting;
  }
  return waiting;
}

base::Result<void> PictureWork::CopyImageText(std::stop_token stop) {
  if (cx_.ReadOnlyCopy()) return base::Ok();
  base::Result<void> out = base::Ok();
  if (!cx_.handlers.Run([&] {
        DerivedWrites writes;
        for (const DerivedJob& job :
             ImageJobs([&] { return stop.stop_requested() || cx_.Closing(); })) {
          if (!job.known.text.empty()) PutText(writes, job.ref, job.missing, job.known);
        }
        out = WriteDerivedAll(writes, &notedoc::Derived::text);
      })) {
    return ErrVaultClosing;
  }
  return out;
}

docimport::PassOutcome PictureWork::RecognizeImages(std::stop_token stop, int limit,
                                                    const std::function<bool()>& stop_test,
                                                    const docimport::PageReader& reader) {
  if (reader.model == nullptr || reader.name.empty()) {
    return {{}, base::Error::New("reconcile: RecognizeImages needs a model and its name")};
  }
  if (cx_.ReadOnlyCopy()) return {{}, base::Ok()};
  docimport::PassOutcome out;
  const auto ended = [&] {
    return stop.stop_requested() || cx_.Closing() || (stop_test && stop_test());
  };
  if (!cx_.handlers.Run([&] { out = RecognizeImagesHere(stop, ended, limit, reader); })) {
    return {{}, ErrVaultClosing};
  }
  return out;
}

docimport::PassOutcome PictureWork::RecognizeImagesHere(std::stop_token stop,
                                                        const std::function<bool()>& ended,
                                                        int limit,
                                                        const docimport::PageReader& reader) {
  docimport::OCRProgress progress;
  base::ErrorList errors;
  DerivedWrites writes;
  // The plan is taken whole even when the pass is to stop at once: pictures whose text is known
  // elsewhere are still copied, and those left are counted.
  for (const DerivedJob& job : ImageJobs([&] { return stop.stop_requested() || cx_.Closing(); })) {
    if (!job.known.text.empty()) {
      PutText(writes, job.ref, job.missing, job.known);
      continue;
    }
    if (ended() || (limit > 0 && progress.done >= limit)) {
      ++progress.left;
      continue;
    }
    base::Result<std::string> text = ReadImage(reader, job.ref);
    if (!text.ok()) {
      errors.Add(base::Error::Wrap(fmt::format("image {}: ", base::Hex(job.ref).substr(0, 12)),
                                   text.error()));
      // Stored empty, so that a picture that cannot be read is not tried at every pass.
      text = StorePageText({});
      if (!text.ok()) {
        errors.Add(text.error());
        continue;
      }
    }
    PutText(writes, job.ref, job.missing, {.text = *text, .by = reader.name, .thumb = ""});
    ++progress.done;
  }
  errors.Add(WriteDerivedAll(writes, &notedoc::Derived::text));
  return {progress, errors.Joined()};
}

base::Result<std::string> PictureWork::ReadImage(const docimport::PageReader& reader,
                                                 const vsync::AssetRef& picture) {
  TAVRY_ASSIGN_OR_RETURN(const std::string bytes, AssetBytes(picture, kMaxPictureRead));
  TAVRY_ASSIGN_OR_RETURN(const pagerender::Index index,
                         pageocr::RecognizeImage(bytes, *reader.model, reader.params));
  return StorePageText(index);
}

base::Result<std::string> PictureWork::StorePageText(const pagerender::Index& index) {
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, index.MarshalBinary());
  std::istringstream in(std::move(bytes));
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref,
                         assets_.ImportAsset(in, std::string(docimport::kPageTextMedia)));
  return PageTextRef(ref);
}

std::optional<std::string> PictureWork::PageIndexBytes(std::string_view ref_text) {
  std::optional<vsync::AssetRef> asset = AssetRefOf(ref_text);
  if (!asset || !assets_.HasAssetWhole(*asset)) return std::nullopt;
  auto opened = assets_.OpenAsset(*asset);
  if (!opened.ok() || opened->size > kMaxIndexBytes) return std::nullopt;
  auto bytes = ReadWholeAsset(*opened);
  if (!bytes.ok()) return std::nullopt;
  return *std::move(bytes);
}

std::optional<std::string> PictureWork::PageIndexText(std::string_view ref_text) {
  std::optional<vsync::AssetRef> ref = AssetRefOf(ref_text);
  if (!ref || !assets_.HasAssetWhole(*ref)) return std::nullopt;
  if (std::optional<std::string> known = Memo().Get(*ref)) return known;
  std::optional<std::string> bytes = PageIndexBytes(ref_text);
  if (!bytes) return std::nullopt;
  auto index = pagerender::UnmarshalIndex(*bytes);
  if (!index.ok()) return std::nullopt;
  Memo().Put(*ref, index->text);
  return std::move(index->text);
}

std::optional<std::string> PictureWork::NoteImageText(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  return NoteImageTextOf(*note);
}

std::optional<std::string> PictureWork::NoteImageTextOf(const vsync::NoteID& note) {
  // The write mark is taken first: a write while the rest is read makes the basis older than
  // the answer, never newer.
  ImageTextBasis basis{.heads = {}, .scopes = {}, .store_writes = cx_.docs->blobs().WriteMark()};
  basis.heads = cx_.docs->GraphHeads(note).value_or(vsync::Heads{});
  const std::vector<vsync::ScopeID> scopes = DerivedScopes(note);
  for (const vsync::ScopeID& scope : scopes) {
    basis.scopes.emplace_back(scope, cx_.docs->Revision(vsync::DerivedID(scope)));
  }
  if (auto known = derived_.image_texts.Get(note, basis)) return *std::move(known);
  bool lasting = true;
  std::optional<std::string> text = WorkOutImageText(note, scopes, lasting);
  if (lasting) derived_.image_texts.Put(note, std::move(basis), text);
  return text;
}

std::optional<std::string> PictureWork::WorkOutImageText(const vsync::NoteID& note,
                                                         const std::vector<vsync::ScopeID>& scopes,
                                                         bool& lasting) {
  std::vector<std::shared_ptr<const DerivedEntries>> maps;
  for (const vsync::ScopeID& scope : scopes) {
    if (auto entries = DerivedOf(scope); !entries->empty()) maps.push_back(std::move(entries));
  }
  if (maps.empty()) return std::nullopt;
  auto refs = notes_.ProjectionRefText(note);
  if (!refs) {
    // A commit in the background leaves the projection behind for a moment; the pictures it
    // names are still the note's.
    refs = notes_.LastProjectionRefText(note);
    lasting = false;
  }
  if (!refs) return std::nullopt;
  std::string out;
  bool any = false;
  for (const vsync::AssetRef& picture : PicturesIn(*refs, Recognisable)) {
    const std::string key = base::Hex(picture);
    for (const auto& entries : maps) {
      auto it = entries->find(key);
      if (it == entries->end() || it->second.text.empty()) continue;
      std::optional<std::string> text = PageIndexText(it->second.text);
      if (text && !base::TrimSpace(*text).empty()) {
        if (any) out += "\n\n";
        out += *text;
        any = true;
      }
      break;
    }
  }
  if (!any) return std::nullopt;
  return out;
}

std::optional<std::string> PictureWork::PictureText(const std::string& rel,
                                                    const std::string& target) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  std::optional<std::string> digest;
  if (auto ref = AssetRefOf(target)) {
    digest = base::Hex(*ref);
  } else {
    digest = cx_.assets->DigestFor(base::CleanPath(base::JoinPath(base::DirPath(rel), target)));
  }
  if (!digest) return std::nullopt;
  return PictureTextIn(*note, *digest);
}

std::optional<std::string> PictureWork::PictureTextIn(const vsync::NoteID& note,
                                                      const std::string& digest) {
  for (const vsync::ScopeID& scope : DerivedScopes(note)) {
    auto entries = DerivedOf(scope);
    auto it = entries->find(digest);
    if (it != entries->end() && !it->second.text.empty()) return it->second.text;
  }
  return std::nullopt;
}

}  // namespace tavry::reconcile
