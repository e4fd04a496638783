// A whole vault in memory behind DocumentVault: notes as note documents, attachments by their
// SHA-256, projections taken at every commit, and a lifetime that Close ends. It stands in for
// the vault's coordinator wherever a test or a tool needs document import without a vault on
// disk.
//
//   MemoryVault vault;
//   ImportOutcome out = ImportDocument(vault, request);
//   vault.Close();   // waits for background imports
//
// Thread safety: as DocumentVault. Lock order: engine_mu_ before index_mu_ before assets_mu_.
#ifndef TAVRY_RECONCILE_DOCIMPORT_MEMORY_VAULT_H_
#define TAVRY_RECONCILE_DOCIMPORT_MEMORY_VAULT_H_

#include <atomic>
#include <map>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/mutex.h"
#include "notedoc/containers.h"
#include "reconcile/docimport/document_vault.h"

namespace tavry::reconcile::docimport {

class MemoryVault : public DocumentVault {
 public:
  MemoryVault();
  ~MemoryVault() override;
  MemoryVault(const MemoryVault&) = delete;
  MemoryVault& operator=(const MemoryVault&) = delete;

  // Ends the lifetime and waits for every task counted so far.
  void Close();

  // How the vault stands towards this device; both false by default.
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  void SetFolderReadOnly(std::string folder) { reader_folders_.push_back(std::move(folder)); }
  // Drops an attachment's bytes, as on a device that never fetched it.
  void ForgetAsset(std::string_view ref);
  // How often an attachment was opened with its use recorded.
  int Uses(std::string_view ref) const;
  int AddPagesCalls() const { return add_pages_calls_; }
  std::vector<std::string> SnapshotsAsked() const;

  std::optional<base::Context> Lifetime() const override;
  bool Background(std::function<void()> task) override;
  bool BackgroundWait(const std::function<void()>& task) override;
  std::optional<std::string> IDForPath(std::string_view path) const override;
  std::optional<std::string> PathForID(std::string_view id) const override;
  std::vector<std::string> IDs() const override;
  base::Result<void> CreateNoteWithHead(std::string_view path, std::string_view head,
                                        std::string_view body) override;
  base::Result<std::string> Projection(std::string_view id) const override;
  base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                    std::string_view media) override;
  base::Result<std::string> OpenAsset(std::string_view ref) override;
  base::Result<std::string> StoredAsset(std::string_view ref) const override;
  bool HasAssetWhole(std::string_view ref) const override;
  base::Result<void> AddPages(const std::vector<canvas::Element>& pages,
                              std::string_view id) override;
  base::Result<notedoc::Board> CanvasOf(std::string_view id) override;
  base::Result<void> SetPageText(const std::vector<PageTextSet>& sets,
                                 std::string_view id) override;
  void SnapshotSoon(std::string_view id) override;
  bool ReadOnly() const override { return read_only_; }
  bool MayWriteFolder(std::string_view folder) const override;
  NotScans& OcrNotScans() override { return not_scans_; }

 private:
  struct Note {
    std::string path;
    std::unique_ptr<notedoc::Doc> doc;
  };
  struct Asset {
    std::string bytes;
    std::string media;
    int uses = 0;
  };

  // The note's document; null when the id is unknown.
  notedoc::Doc* LiveDoc(std::string_view id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(engine_mu_);
  // Takes the note's projection after a commit.
  base::Result<void> Project(std::string_view id, notedoc::Doc& doc)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(engine_mu_);
  // Leaves the count of running tasks, waking Close.
  void TaskEnded();

  std::stop_source lifetime_;
  base::Mutex tasks_mu_;
  base::CondVar tasks_done_;
  int tasks_ ABSL_GUARDED_BY(tasks_mu_) = 0;
  bool closing_ ABSL_GUARDED_BY(tasks_mu_) = false;
  std::vector<std::jthread> threads_ ABSL_GUARDED_BY(tasks_mu_);

  base::Mutex engine_mu_;
  std::map<std::string, Note, std::less<>> notes_ ABSL_GUARDED_BY(engine_mu_);  // by id
  mutable base::SharedMutex index_mu_;
  std::map<std::string, std::string, std::less<>> ids_ ABSL_GUARDED_BY(index_mu_);    // path -> id
  std::map<std::string, std::string, std::less<>> paths_ ABSL_GUARDED_BY(index_mu_);  // id -> path
  // id -> text
  std::map<std::string, std::string, std::less<>> projections_ ABSL_GUARDED_BY(index_mu_);
  mutable base::Mutex assets_mu_;
  std::map<std::string, Asset, std::less<>> assets_ ABSL_GUARDED_BY(assets_mu_);  // by hex address
  std::vector<std::string> snapshots_ ABSL_GUARDED_BY(assets_mu_);
  std::atomic<int> add_pages_calls_{0};

  bool read_only_ = false;
  std::vector<std::string> reader_folders_;
  NotScans not_scans_;
  int next_id_ ABSL_GUARDED_BY(engine_mu_) = 0;
};

}  // namespace tavry::reconcile::docimport

#endif  // TAVRY_RECONCILE_DOCIMPORT_MEMORY_VAULT_H_
