/*
 * Lets an index loop work on a coordinator whose vault may close at the same time. Questions,
 * model setters and passes reach the semantic index or the sync rounds through a callback handed
 * to the coordinator. A value to return is set to a default first and overwritten only if the
 * callback runs, so a refused call yields that default. NewIndexer gives the loop a pass object
 * whose store and source go through the same kind of callback.
 */
#include "tavry/host/vault_index.h"

#include "reconcile/coordinator/attachment_errors.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

using reconcile::SemanticIndex;

// The vault's vector slots and note source, each call made inside the coordinator's counted
// handlers: the close waits for a call that runs and refuses one that comes later, so nothing
// reaches the parts it deletes.
class ClosingAwareParts final : public embed::Store,
                                public embed::Source,
                                public embed::StaleSource {
 public:
  // Both adapters are fetched in one callback. If the close has already begun, it does not run,
  // both stay null and Run turns later calls away.
  explicit ClosingAwareParts(std::shared_ptr<reconcile::Coordinator> c) : c_(std::move(c)) {
    (void)SemanticIndex::With(*c_, [&](SemanticIndex& si) {
      store_ = si.EmbedStore();
      source_ = si.EmbedSource();
    });
  }

  std::optional<embed::NoteVectors> Load(const std::string& id) override {
    std::optional<embed::NoteVectors> got;
    Run([&] { got = store_->Load(id); });
    return got;
  }
  base::Result<void> Save(const std::string& id, const embed::NoteVectors& record) override {
    // Starts as the refusal: if Run skips the store, the caller gets this error and does not take
    // the vectors for saved.
    base::Result<void> got = reconcile::ErrVaultClosing;
    Run([&] { got = store_->Save(id, record); });
    return got;
  }
  base::Result<void> Delete(const std::string& id) override {
    base::Result<void> got = reconcile::ErrVaultClosing;
    Run([&] { got = store_->Delete(id); });
    return got;
  }
  std::vector<std::string> IDs() override {
    std::vector<std::string> got;
    Run([&] { got = store_->IDs(); });
    return got;
  }
  std::optional<std::vector<embed::Ref>> Refs() override {
    // A refused call leaves no value at all, which differs from a list with no refs in it.
    std::optional<std::vector<embed::Ref>> got;
    Run([&] { got = source_->Refs(); });
    return got;
  }
  std::optional<std::string> Body(const std::string& id) override {
    std::optional<std::string> got;
    Run([&] { got = source_->Body(id); });
    return got;
  }
  std::vector<std::string> Stale() override {
    std::vector<std::string> got;
    Run([&] { got = source_->Stale(); });
    return got;
  }

 private:
  void Run(const std::function<void()>& fn) {
    // The constructor assigns store_ and source_ together, so this one test also covers the calls
    // on source_.
    if (store_ == nullptr) return;
    (void)SemanticIndex::With(*c_, [&](SemanticIndex&) { fn(); });
  }

  // Declared before the two adapters, so it is destroyed after them and the coordinator outlives
  // what was obtained from it.
  const std::shared_ptr<reconcile::Coordinator> c_;
  std::unique_ptr<reconcile::VectorSlots> store_;
  std::unique_ptr<reconcile::NoteSource> source_;
};

class VaultPasses final : public IndexPasses {
 public:
  VaultPasses(std::shared_ptr<reconcile::Coordinator> c, std::shared_ptr<embed::Embedder> e)
      : parts_(std::move(c)), ix_(parts_, parts_, std::move(e)) {}

  void SetStatic(std::shared_ptr<embed::StaticEmbedder> model) override {
    ix_.SetStatic(std::move(model));
  }
  void SetStandDown(std::function<bool()> fn) override { ix_.SetStandDown(std::move(fn)); }
  base::Result<embed::PassStats> Pass(std::stop_token stop,
                                      embed::PassClock::time_point deadline) override {
    return ix_.Pass(stop, deadline);
  }

 private:
  // Must stay above ix_: the indexer is built on parts_, as store and as source, and has to be
  // destroyed first.
  ClosingAwareParts parts_;
  embed::Indexer ix_;
};

}  // namespace

// False once the runtime is gone, and also when it no longer hands out this very coordinator, as
// after a close. The pointers are compared, not the vaults' paths.
bool VaultIndex::Current() {
  std::shared_ptr<VaultRuntime> rt = rt_.lock();
  return rt != nullptr && rt->Coordinator() == coord_;
}

bool VaultIndex::SyncWanted() {
  bool wanted = false;
  (void)coord_->BackgroundWait([&] { wanted = coord_->sync().rounds().SyncWanted(); });
  return wanted;
}

bool VaultIndex::SearchWanted() {
  bool wanted = false;
  (void)SemanticIndex::With(*coord_,
                            [&](SemanticIndex& si) { wanted = si.cache().SearchWanted(); });
  return wanted;
}

// A refused call gives 0.
uint64_t VaultIndex::ChangeGen() {
  uint64_t gen = 0;
  (void)SemanticIndex::With(*coord_, [&](SemanticIndex& si) { gen = si.ChangeGen(); });
  return gen;
}

void VaultIndex::SetEmbedder(std::shared_ptr<embed::Embedder> e) {
  (void)SemanticIndex::With(*coord_, [&](SemanticIndex& si) { si.cache().SetEmbedder(e); });
}

void VaultIndex::SetStatic(std::shared_ptr<embed::StaticEmbedder> s) {
  (void)SemanticIndex::With(*coord_, [&](SemanticIndex& si) { si.cache().SetStatic(s); });
}

void VaultIndex::SetReranker(std::shared_ptr<embed::Reranker> r) {
  (void)SemanticIndex::With(*coord_, [&](SemanticIndex& si) { si.cache().SetReranker(r); });
}

// The pass object takes its own share of the coordinator, so it does not depend on this VaultIndex
// staying alive.
std::unique_ptr<IndexPasses> VaultIndex::NewIndexer(std::shared_ptr<embed::Embedder> embedder) {
  return std::make_unique<VaultPasses>(coord_, std::move(embedder));
}

void VaultIndex::Progress(const embed::PassStats& s) {
  // The locked pointer keeps the runtime alive until the event is sent; with no runtime left the
  // progress is dropped.
  std::shared_ptr<VaultRuntime> rt = rt_.lock();
  if (rt == nullptr) return;
  svc_.EmitFor(
      rt, "index:progress",
      appshell::Json::array({{{"indexed", s.indexed}, {"total", s.total}, {"done", s.done}}}));
}

}  // namespace tavry
