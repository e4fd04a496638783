/*
 * Makes notes from PDFs that come as an offered file, an asset already stored, a captured website
 * or bytes handed in directly. Each way in first obtains a coordinator, through
 * DocumentCoordinator for a host call or Awaited for a runtime, and ends in StartImport, which
 * checks the bytes, has the note planned and leaves its pages to the background. Progress reaches
 * the vault's windows as events. A file on disk is imported only if OfferFile recorded its path
 * beforehand; those offers are the one state kept here between calls.
 */
#include "tavry/service/capture/document_import.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>

#include "app/shell.h"
#include "base/mutex.h"
#include "base/open_beneath.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "failure/failure.h"
#include "mediasniff/sniff.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/asset_import.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {
namespace {

using appshell::Json;
using Clock = std::chrono::steady_clock;

constexpr auto kOfferLife = std::chrono::minutes(10);
constexpr int64_t kMiB = 1 << 20;
constexpr char kTooLarge[] = "document.too-large";

base::Mutex offered_mu;
// Each path with the time of its latest offer. The steady clock keeps a change of the system time
// from lengthening or ending an offer.
std::map<std::string, Clock::time_point> offered ABSL_GUARDED_BY(offered_mu);

// Expired offers are removed before the lookup, so presence alone decides. A lookup does not use
// the offer up: the same path may be imported again until ten minutes after it was last offered.
bool WasOffered(const std::string& path) {
  base::MutexLock lock(offered_mu);
  std::erase_if(offered,
                [now = Clock::now()](const auto& e) { return now - e.second > kOfferLife; });
  return offered.count(path) != 0;
}

// The coordinator of a runtime another part hands in, waited for up to 10 s.
base::Result<std::shared_ptr<reconcile::Coordinator>> Awaited(VaultService& svc,
                                                              const RuntimePtr& rt) {
  if (rt == nullptr) return app::ErrNoVaultOpen;
  CoordinatorOrReason got =
      svc.CoordinatorWait(WithRuntime(HostCall(), rt), std::chrono::seconds(10));
  if (got.coord == nullptr) return base::Error::New(got.reason);
  return got.coord;
}

// A negative `done` marks the end, successful or not; `error` is set only on failure. The path is
// empty when the import ended before its note was planned, and then no note is announced as
// changed.
void Report(VaultService& svc, const RuntimePtr& rt, const std::string& path, int done, int total,
            const std::string& error) {
  Json p = {{"path", path}, {"done", done}, {"total", total}, {"finished", done < 0}};
  if (!error.empty()) p["error"] = error;
  svc.EmitFor(rt, "document:progress", Json::array({std::move(p)}));
  if (!path.empty()) svc.EmitFor(rt, "note:changed", Json::array({path}));
}

// The common import: the bytes must be a PDF; the note is planned in `folder` and its pages
// follow in the background, each step reported to the vault's windows.
base::Result<std::string> StartImport(VaultService& svc, const RuntimePtr& rt,
                                      reconcile::Coordinator& c, const std::string& folder,
                                      const std::string& source, const std::string& name,
                                      std::string pdf, bool captured) {
  // The content decides, not the name; the first 512 bytes are enough for the sniffer, and a
  // shorter input is passed whole.
  if (mediasniff::Sniff(std::string_view(pdf).substr(0, 512)) != "application/pdf") {
    return failure::New("document.not-pdf", base::Quote(name) + " is not a PDF");
  }
  // The path is known once the note is planned, before the first page is reported.
  auto path = std::make_shared<std::string>();
  reconcile::docimport::DocumentImport req;
  req.pdf = std::move(pdf);
  req.source = source;
  req.captured = captured;
  req.file_name = name;
  // The reports hold the runtime weakly, so an import in the background does not keep a closed
  // vault's runtime alive; once it is gone they do nothing. svc is held by reference and must
  // outlive the import.
  std::weak_ptr<VaultRuntime> weak = rt;
  req.plan = [v = rt->v, folder, path](const std::string& title, const std::string& src) {
    auto [rel, text] = v->notes().PlanDocument(folder, title, src);
    *path = rel;
    return reconcile::docimport::NotePlan{rel, text};
  };
  req.progress = [&svc, weak, path](int done, int total) {
    // The last step is left to the final report: of 3 steps, 1 and 2 are sent from here, and the
    // end comes from `done` below, which also knows whether the import failed.
    if (done >= total) return;
    if (RuntimePtr r = weak.lock()) Report(svc, r, *path, done, total, "");
  };
  req.done = [&svc, weak, path](const base::Result<void>& err) {
    if (RuntimePtr r = weak.lock())
      Report(svc, r, *path, -1, -1, err.ok() ? "" : err.error().Text());
  };
  reconcile::docimport::ImportOutcome out;
  bool ran = reconcile::VaultDocuments::With(c, [&](reconcile::VaultDocuments& docs) {
    out = docs.ImportDocumentInBackground(std::move(req));
  });
  if (!ran) return failure::New("document.vault-closing", "the vault is closing");
  // An error found before the background work starts goes to the caller; a later one can reach the
  // windows only through the final report.
  if (!out.err.ok()) return out.err.error();
  return out.path;
}

}  // namespace

base::Error NoDocumentStore() {
  return failure::New("document.no-store", "importing a document needs this vault's history layer");
}

base::Result<std::shared_ptr<reconcile::Coordinator>> DocumentCoordinator(VaultService& svc,
                                                                          const HostCall& call) {
  // Three outcomes are told apart: no vault is open, the coordinator could not be had and gives
  // its own error, or the call succeeded with null, which is reported as a missing history layer.
  if (svc.Rt(call) == nullptr) return app::ErrNoVaultOpen;
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c,
                         svc.StructuralCoordinator(call));
  if (c == nullptr) return NoDocumentStore();
  return c;
}

void OfferFile(const std::string& path) {
  base::MutexLock lock(offered_mu);
  // Offering a path again replaces its time, so the ten minutes start anew.
  offered[path] = Clock::now();
}

// Reads to the end whatever size was seen before, since a file can grow while it is read. The
// limit is tested after each chunk, so at most one buffer of 64 KiB is held beyond it; exactly
// kMaxDocument bytes still pass.
base::Result<std::string> ReadAllBounded(int fd, const std::string& name) {
  std::string out;
  char buf[1 << 16];
  while (true) {
    ssize_t got = read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::OsError("read", name, errno);
    if (got == 0) return out;
    out.append(buf, static_cast<size_t>(got));
    if (static_cast<int64_t>(out.size()) > kMaxDocument) {
      return failure::New(kTooLarge, fmt::format("{} is over the {} MiB a document may be", name,
                                                 kMaxDocument / kMiB));
    }
  }
}

base::Result<std::string> ImportDocumentFile(VaultService& svc, const HostCall& call,
                                             const std::string& folder, const std::string& path) {
  MarkUsed("pdf-import");
  RuntimePtr rt = svc.Rt(call);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c, DocumentCoordinator(svc, call));
  const std::string name = base::BasePath(path);
  // The path is compared as spelled: another spelling of an offered file's path is not found.
  if (!WasOffered(path)) return base::Error::New(name + " is not a file this app can read");
  // Opened first and judged by what was opened, so a file swapped after a check is never read;
  // without blocking, so a pipe in its place cannot hold the import up.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::OsError("open", path, errno);
  // Takes over the descriptor, which is why no return below closes it by hand.
  base::Fd file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return base::OsError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return base::Error::New(name + " is a folder");
  if (!S_ISREG(st.st_mode)) return base::Error::New(name + " is not a file this app can read");
  // Refuses a large file before any of it is read; ReadAllBounded applies the same limit again to
  // the bytes that really arrive.
  if (st.st_size > kMaxDocument) {
    return failure::New(kTooLarge, fmt::format("{} is {} MiB, over the {} MiB a document may be",
                                               name, st.st_size / kMiB, kMaxDocument / kMiB));
  }
  TAVRY_ASSIGN_OR_RETURN(std::string pdf, ReadAllBounded(fd, name));
  if (!mediasniff::IsEmbeddable(std::string_view(pdf).substr(0, 512), path)) {
    return base::Error::New(name + " is not a file this app can read");
  }
  // The stream works on a copy of the bytes, so `pdf` is still whole when it is moved into
  // StartImport.
  std::istringstream in(pdf);
  TAVRY_ASSIGN_OR_RETURN(StoredAsset stored, StoreAsset(*rt->v, c.get(), name, in));
  // The target becomes the note's source, so only one that parses as an asset reference goes on.
  if (stored.target.empty() || !reconcile::AssetRefOf(stored.target)) {
    return base::Error::New(name + " is not a file this app can read");
  }
  return StartImport(svc, rt, *c, folder, stored.target, name, std::move(pdf), false);
}

base::Result<std::string> ImportStoredDocument(VaultService& svc, const HostCall& call,
                                               const std::string& folder, std::string_view ref,
                                               const std::string& name) {
  MarkUsed("pdf-import");
  RuntimePtr rt = svc.Rt(call);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c, DocumentCoordinator(svc, call));
  auto id = reconcile::AssetRefOf(ref);
  if (!id) return base::Error::New(base::Quote(ref) + " is not something this vault's store holds");
  TAVRY_ASSIGN_OR_RETURN(reconcile::AssetStore::OpenedAsset opened, c->assets().OpenAsset(*id));
  // The size the store gives is tested before the document is read into memory.
  if (opened.size > kMaxDocument) {
    return failure::New(kTooLarge,
                        fmt::format("that document is {} MiB, over the {} MiB one may be",
                                    opened.size / kMiB, kMaxDocument / kMiB));
  }
  TAVRY_ASSIGN_OR_RETURN(std::string pdf, reconcile::ReadWholeAsset(opened));
  // The reference that was passed in serves as the source, so the document is not stored a second
  // time.
  return StartImport(svc, rt, *c, folder, std::string(ref), name, std::move(pdf), false);
}

base::Result<std::string> StartWebsiteImport(VaultService& svc, const RuntimePtr& rt,
                                             const std::string& folder, const std::string& address,
                                             const std::string& title, std::string pdf) {
  MarkUsed("web-capture");
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c, Awaited(svc, rt));
  // Here the source is the page's address instead of an asset reference, the title stands in for
  // the file name, and the last argument marks the import as captured.
  return StartImport(svc, rt, *c, folder, address, title, std::move(pdf), true);
}

base::Result<std::string> ImportPdfNote(VaultService& svc, const RuntimePtr& rt,
                                        const std::string& folder, const std::string& name,
                                        std::string pdf) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c, Awaited(svc, rt));
  std::string recorded;
  // A vault that keeps plain files has the PDF written first, because ImportEmbed takes the result
  // of that write; for other vaults `recorded` stays empty.
  if (rt->KeepsPlainFiles()) {
    TAVRY_ASSIGN_OR_RETURN(recorded, rt->v->assets().WriteAsset(name, pdf));
  }
  std::istringstream in(pdf);
  TAVRY_ASSIGN_OR_RETURN(std::string ref, c->assets().ImportEmbed(name, in, recorded));
  return StartImport(svc, rt, *c, folder, ref, name, std::move(pdf), false);
}

}  // namespace tavry
