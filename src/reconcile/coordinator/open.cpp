// Opening a vault: lock, key files, layout, store, index, engine, loop.
#include <algorithm>
#include <chrono>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/resolve_links.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"

namespace tavry::reconcile {
namespace {

// Times the stages of a long operation: "lock 3ms, migrate 1ms, ...".
class StageTimer {
 public:
  void Mark(std::string_view stage) {
    auto now = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    if (!text_.empty()) text_ += ", ";
    text_ += fmt::format("{} {}ms", stage, ms);
    last_ = now;
  }
  const std::string& String() const { return text_; }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::string text_;
};

}  // namespace

base::Result<std::unique_ptr<Coordinator>> Coordinator::Open(const std::string& root,
                                                             OpenOptions options) {
  std::unique_ptr<Coordinator> c(new Coordinator);
  c->root_ = root;
  c->cfg_dir_ = root + "/.tavry";
  // A vault folder from an archive, a shared drive or a repository may carry a link there; the
  // keys, the store and the state must not land wherever it points.
  if (!base::NoLinksAlong(root, ".tavry")) {
    return base::Error::New("the vault's hidden folder " + c->cfg_dir_ +
                            " is a link to another place; it must be a folder of the vault");
  }
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(c->cfg_dir_, 0755));
  StageTimer timer;
  TAVRY_ASSIGN_OR_RETURN(c->lock_, AcquireVault(c->cfg_dir_));
  timer.Mark("lock");
  // From here on a failure gives the lock back before it returns.
  auto fail = [&](base::Error err) -> base::Error {
    c->lock_->Release();
    c->lock_ = nullptr;
    return err;
  };
  auto keys = LoadOrInitKeyring(c->cfg_dir_, options.realms);
  if (!keys.ok()) return fail(keys.error());
  c->ring_ = keys->ring;
  c->founded_ = keys->minted;
  c->seal_ = std::make_shared<StateSeal>(c->cfg_dir_);
  if (auto migrated = MigrateVaultFolder(c->cfg_dir_, c->founded_, c->seal_.get());
      !migrated.ok()) {
    return fail(migrated.error());
  }
  timer.Mark("migrate");
  timer.Mark("keys");

  // This device signs its changes with the device file's own pair until person identities
  // arrive; without one the store writes unsigned changes, as a device without identity must.
  auto device = ReadDeviceFile(c->cfg_dir_);
  if (device.ok()) {
    if (auto pair = device->SigningKey()) {
      vident::DeviceKey key{pair->pub, pair->priv};
      c->device_keys_.Publish(c->ring_->device_id(), pair->pub);
      const vsync::DeviceID device_id = c->ring_->device_id();
      vsync::UserID16 user{};
      std::copy(device_id.begin(), device_id.end(), user.begin());
      c->signer_ =
          std::make_unique<vsync::DeviceSigner>(c->ring_->device_id(), user, std::move(key));
    }
  }
  if (!c->signer_)
    base::Log(
        "[identity] THIS VAULT IS READ-ONLY on this device: it cannot be signed:"
        " device.json holds no signing key");
  timer.Mark("identity");

  c->blobs_ = std::make_unique<vsync::FSBlobStore>(c->cfg_dir_ + "/sync");
  c->docs_ = std::make_unique<vsync::DocStore>(*c->blobs_, vsync::OsFs(), *c->ring_,
                                               c->signer_.get(), &c->device_keys_);
  c->docs_->SetSalvage([cfg = c->cfg_dir_](const vsync::NoteID& note) {
    return cfg + "/salvage/" + vsync::NoteHex(note);
  });
  const bool graph = c->docs_->LoadGraph();
  const bool packs = c->blobs_->LoadPackIndex();
  const bool clean = c->blobs_->OpenStore();
  if (c->blobs_->HadMarker() && (!graph || !packs || !clean)) {
    base::Logf(
        "[sync] opening without what the last close writes (it is rebuilt): chunk graph {}, "
        "pack index {}, index trusted {}",
        graph ? "reused" : "absent", packs ? "reused" : "absent", clean);
  }
  LoadExpected(root, c->seal_.get(), c->expect_);
  // The records of the last run place the notes before any document is read; a file that is
  // missing, does not unseal or does not parse seeds nothing, and the settle derives them all.
  if (auto records = LoadStateFile(root, c->seal_.get()); records.ok()) {
    c->states_.Replace(*std::move(records));
    c->states_.SeedIndex(c->index_);
  } else if (!base::Is(records.error(), base::ErrNotExist)) {
    base::Logf("[sync] the note-state file is not used: {}", records.error().Text());
  }
  timer.Mark("seed");
  timer.Mark("folders");

  EngineDeps deps{root,         c->docs_.get(),         &c->index_,       &c->expect_,
                  &c->folders_, notedoc::RandomActor(), vsync::VaultID{}, options.on_change};
  c->engine_ = std::make_unique<Engine>(std::move(deps), options.delays);
  c->engine_->SetHoldCreates(true);  // until the settle has placed the stored notes
  c->engine_->SetPlainFiles(DecidePlainFiles(root, c->seal_.get()));
  c->engine_->SetReadOnly(c->signer_ == nullptr);
  c->expected_flush_ = options.expected_flush;
  c->timers_ = std::make_unique<Timers>();
  c->views_ = FoldState::Load(c->cfg_dir_, c->seal_.get(),
                              [owner = c.get()](auto delay, std::function<void()> fn) {
                                owner->StartTimer(delay, std::move(fn));
                              });
  Coordinator* owner = c.get();
  c->engine_->on_expected = [owner] { owner->TouchExpected(); };
  c->engine_->on_commit = [owner](const vsync::NoteID& note) { owner->Announce(note); };
  // Until membership arrives the device's own key is the person's: the vault is theirs to write
  // unless it cannot sign.
  c->role_at_ = [read_only = c->signer_ == nullptr](std::string_view) {
    return std::string(read_only ? "reader" : "owner");
  };
  c->engine_->on_content = [owner](const std::string& rel, const crdt::Doc& doc,
                                   const vsync::NoteID& note) {
    owner->NoteProjected(rel, doc, note);
  };
  c->index_.SetOnMove([owner] { owner->TouchIndex(); });
  c->state_flush_ = options.state_flush;
  c->index_flush_ = options.index_flush;
  timer.Mark("person");
  timer.Mark("attribution");
  timer.Mark("scopes");

  if (auto retired = c->docs_->DeleteRetired(); !retired.ok()) {
    base::Logf("[person] deleting the retired person documents: {}", retired.error().Text());
  } else if (*retired > 0) {
    base::Logf(
        "[person] deleted {} retired person document(s); the person set travels by the "
        "mailbox",
        *retired);
  }

  Engine* engine = c->engine_.get();
  c->loop_ = std::jthread([engine](std::stop_token stop) { engine->Run(stop); });
  if (options.background_settle) {
    Coordinator* self = c.get();
    c->settle_ = std::jthread([self] { (void)self->Settle(); });
  } else {
    (void)c->Settle();
  }
  timer.Mark("start");
  c->stages_ = timer.String();
  base::Logf("[sync] store open: {}", c->stages_);
  return c;
}

Coordinator::~Coordinator() { (void)Close(); }

void Coordinator::WaitSettled() {
  if (settle_.joinable()) settle_.join();
}

void Coordinator::OnFileChanged(const std::string& rel) {
  if (!closed_) engine_->Notify(rel, false);
}

void Coordinator::OnFileRemoved(const std::string& rel) {
  if (!closed_) engine_->Notify(rel, true);
}

void Coordinator::TouchExpected() {
  std::lock_guard guard(expect_mu_);
  if (expect_armed_ || closed_ || timers_ == nullptr) return;
  expect_armed_ = true;
  timers_->Start(expected_flush_, [this] { FlushExpected(); });
}

void Coordinator::StartTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard guard(expect_mu_);
  if (closed_ || timers_ == nullptr) return;
  timers_->Start(delay, std::move(fn));
}

void Coordinator::FlushExpected() {
  {
    std::lock_guard guard(expect_mu_);
    expect_armed_ = false;
  }
  if (auto saved = SaveExpected(root_, seal_.get(), expect_); !saved.ok()) {
    base::Logf("[sync] writing the expected writes: {}", saved.error().Text());
  }
}

void Coordinator::TouchStoreState() {
  std::lock_guard guard(expect_mu_);
  if (state_armed_ || closed_ || timers_ == nullptr) return;
  state_armed_ = true;
  timers_->Start(state_flush_, [this] { StateFlushNow(); });
}

void Coordinator::StateFlushNow() {
  {
    std::lock_guard guard(expect_mu_);
    state_armed_ = false;
  }
  if (closed_ || !engine_->Settled()) return;
  // The store moved on during the flush (or could not be marked): another round.
  if (!FlushStoreState()) TouchStoreState();
}

bool Coordinator::FlushStoreState() {
  const int64_t mark = blobs_->WriteMark();
  if (store_flushed_at_ == mark + 1) return true;
  if (!docs_->SaveGraph().ok() || !blobs_->SavePackIndex().ok()) return false;
  auto marked = blobs_->MarkCleanIfUnchanged(mark);
  if (!marked.ok()) {
    base::Logf("[sync] the store could not be marked clean: {}", marked.error().Text());
    return false;
  }
  if (!*marked) return false;
  store_flushed_at_ = mark + 1;
  return true;
}

void Coordinator::NoteProjected(const std::string& rel, const crdt::Doc& doc,
                                const vsync::NoteID& note) {
  NoteRecord rec = RecordFor(doc, rel, {});
  // Only a record of what the store holds may carry the store's stamp; any other is derived
  // again by the next refresh.
  std::vector<vsync::Hash32> stored;
  if (auto heads = docs_->GraphHeads(note)) stored = *std::move(heads);
  std::sort(stored.begin(), stored.end());
  if (stored == rec.heads) rec.stamp = blobs_->Stamp(note, ring_->StateEpoch());
  if (auto old = states_.Get(note)) rec.updated_at = std::max(rec.updated_at, old->updated_at);
  states_.Set(note, std::move(rec));
  TouchIndex();
}

void Coordinator::TouchIndex() {
  std::lock_guard guard(expect_mu_);
  if (index_armed_ || closed_ || timers_ == nullptr) return;
  index_armed_ = true;
  timers_->Start(index_flush_, [this] { IndexFlushNow(); });
}

void Coordinator::IndexFlushNow() {
  {
    std::lock_guard guard(expect_mu_);
    index_armed_ = false;
  }
  // Before the settle the records are still the seeded ones, which must not be written back.
  if (closed_ || !engine_->Settled()) return;
  if (auto saved = PersistIndex(); !saved.ok()) {
    base::Logf("[sync] writing the note-state file: {}", saved.error().Text());
  }
  if (!FlushStoreState()) TouchStoreState();
}

base::Result<void> Coordinator::PersistIndex() {
  int loads = 0;
  if (auto records = RefreshedRecords(&loads); records.ok()) states_.Replace(*std::move(records));
  return SaveStateFile(root_, seal_.get(), states_);
}

base::Result<void> Coordinator::Close() {
  if (closed_.exchange(true) || engine_ == nullptr) return base::Ok();  // closed, or never open
  WaitSettled();
  engine_->Drain();
  loop_.request_stop();
  if (loop_.joinable()) loop_.join();
  engine_->CheckpointAll();
  std::unique_ptr<Timers> timers;
  {
    std::lock_guard guard(expect_mu_);
    timers = std::move(timers_);
  }
  timers.reset();  // waits for a flush under way; none starts later, the record is written below
  base::Result<void> first;
  auto keep = [&first](base::Result<void> r) {
    if (first.ok() && !r.ok()) first = r.error();
  };
  keep(views_->Flush());
  keep(docs_->SaveGraph());
  keep(blobs_->SavePackIndex());
  keep(blobs_->MarkClean());
  if (engine_->Settled()) keep(PersistIndex());
  keep(SaveExpected(root_, seal_.get(), expect_));
  lock_->Release();
  lock_ = nullptr;
  return first;
}

}  // namespace tavry::reconcile
