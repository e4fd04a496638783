// Opening a vault: lock, key files, layout, store, index, engine, loop.
#include <algorithm>
#include <chrono>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/resolve_links.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"

namespace tavry::reconcile {

base::Result<std::unique_ptr<Coordinator>> Coordinator::Open(const std::string& root,
                                                             OpenOptions options) {
  std::unique_ptr<Coordinator> c(new Coordinator);
  c->root_ = root;
  c->cfg_dir_ = root + "/.tavry";
  TAVRY_RETURN_IF_ERROR(CheckHiddenDirInPlace(root));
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
          std::make_unique<ChangeSigner>(c->ring_->device_id(), user, std::move(key), c->provs_);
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
    std::string dir = cfg + "/salvage/" + vsync::NoteHex(note);
    (void)base::MakeDirs(dir, 0700);  // what goes there is the note's, kept from other users
    return dir;
  });
  c->purge_members_ = std::make_unique<HomeOnly>(*c->ring_, c->device_keys_);
  c->purge_authority_ = std::make_unique<PurgeAuthority>(
      [self = c->ring_->device_id()](const vsync::UserID16& user) { return user == self; },
      *c->purge_members_, *c->ring_);
  c->docs_->SetAuthorizer(c->purge_authority_.get());
  c->history_policy_ = LoadHistoryPolicy(root, c->seal_.get());
  c->docs_->SetThinning(c->history_policy_.thin);
  const bool graph = c->docs_->LoadGraph();
  const bool packs = c->blobs_->LoadPackIndex();
  const bool clean = c->blobs_->OpenStore();
  if (auto undone = c->docs_->SettleImports(); !undone.ok()) {
    base::Logf("[sync] taking out attachments a crash cut off: {}", undone.error().Text());
  } else if (*undone > 0) {
    base::Logf("[sync] took out {} attachment import(s) a crash cut off", *undone);
  }
  c->docs_->ResumeCuts();
  c->docs_->KeepMarksIn(c->StateDir() + "/buckets.json");
  if (auto marks = c->docs_->RestoreSavedMarks(); !marks.ok()) {
    base::Logf("[sync] every bucket is compared in full: {}", marks.error().Text());
  }
  if (c->blobs_->HadMarker() && (!graph || !packs || !clean)) {
    ReportLastClose(c->cfg_dir_);
    base::Logf(
        "[sync] opening without what the last close writes (it is rebuilt): chunk graph {}, "
        "pack index {}, index trusted {}",
        graph ? "reused" : "absent", packs ? "reused" : "absent", clean);
  }
  // State files a build that did not seal them left plain are sealed first, so that they read.
  (void)c->seal_->Reseal(c->StateDir() + "/expected.json", kExpectedLabel, 0600);
  (void)c->seal_->Reseal(c->StateDir() + "/index.json", kStateFileLabel, 0600);
  const bool writes_read = LoadExpected(root, c->seal_.get(), c->expect_);
  // The notes this folder placed last run. When the record of own writes is lost, a missing file
  // of one of them may have been deleted while the vault was closed, not never written here.
  absl::flat_hash_set<vsync::NoteID> placed_before;
  // The records of the last run place the notes before any document is read; a file that is
  // missing, does not unseal or does not parse seeds nothing, and the settle derives them all.
  if (auto records = LoadStateFile(root, c->seal_.get()); records.ok()) {
    if (!writes_read) {
      for (const auto& [note, rec] : *records) {
        if (!rec.path.empty()) placed_before.insert(note);
      }
    }
    c->SeedTasks(*records);
    c->states_.Replace(*std::move(records));
    c->states_.SeedIndex(c->index_);
  } else if (!base::Is(records.error(), base::ErrNotExist)) {
    base::Logf("[sync] the note-state file is not used: {}", records.error().Text());
  }
  timer.Mark("seed");
  c->history_ = std::make_unique<FolderHistory>(*c->docs_, c->folders_);
  c->registry_ = std::make_unique<FolderRegistry>(*c->docs_, c->folders_, c->ring_->vault_id(),
                                                  c->history_.get());
  c->registry_->Load();
  timer.Mark("folders");

  EngineDeps deps{root,         c->docs_.get(),         &c->index_,           &c->expect_,
                  &c->folders_, notedoc::RandomActor(), c->ring_->vault_id(), options.on_change};
  deps.grave = &c->graveyard_;
  c->assets_ = std::make_unique<AssetMap>(c->cfg_dir_, c->seal_.get());
  c->InstallAttachmentPolicy();
  if (!c->cloud_.pull_asset) {
    c->cloud_.pull_asset = [owner = c.get()](const std::string& node, const vsync::Hash32& ref,
                                             const vsync::ScopeID& scope) {
      return owner->PullAssetChunks(node, ref, scope);
    };
  }
  deps.assets = c->assets_.get();
  deps.tasks = &c->tasks_;
  c->engine_ = std::make_unique<Engine>(std::move(deps), options.delays);
  c->engine_->SetHoldCreates(true);  // until the settle has placed the stored notes
  c->engine_->SetPlainFiles(DecidePlainFiles(root, c->seal_.get()));
  c->KeepAttachmentsWhole();
  c->engine_->SetFilesOnceHere(std::move(placed_before));
  c->engine_->SetReadOnly(c->signer_ == nullptr);
  c->expected_flush_ = options.expected_flush;
  c->timers_ = std::make_unique<Timers>();
  c->push_throttle_ = std::make_unique<Throttle>(options.push_delay);
  c->news_throttle_ = std::make_unique<Throttle>(options.news_delay);
  c->real_root_ = base::RealPath(root);
  c->views_ = FoldState::Load(c->cfg_dir_, c->seal_.get(),
                              [owner = c.get()](auto delay, std::function<void()> fn) {
                                owner->StartTimer(delay, std::move(fn));
                              });
  Coordinator* owner = c.get();
  c->docs_->SetBatchApplied([owner](const std::vector<vsync::NoteID>& ids, bool first) {
    owner->ApplyNotesEarly(ids, first);
  });
  c->engine_->on_expected = [owner] { owner->TouchExpected(); };
  c->engine_->expand_page = [](std::string_view page,
                               const vsync::AssetRef& ref) -> base::Result<std::string> {
    TAVRY_ASSIGN_OR_RETURN(
        PageSvg svg,
        ExpandedPage([page]() -> base::Result<std::string_view> { return page; }, ref, 0));
    return *svg;
  };
  c->engine_->on_commit = [owner](const vsync::NoteID& note) {
    {
      std::lock_guard guard(owner->mu_);
      owner->dirty_bodies_.insert(note);
      owner->ledger_pending_.insert(note);
    }
    owner->AssetsCommitted(note);
    owner->Announce(note);
  };
  // Until membership arrives the device's own key is the person's: the vault is theirs to write
  // unless it cannot sign.
  c->role_at_ = [read_only = c->signer_ == nullptr](std::string_view) {
    return std::string(read_only ? "reader" : "owner");
  };
  c->engine_->on_creating = [owner](const vsync::NoteID& note, const std::string&) {
    owner->provs_.NoteCreating(note);
    return base::Ok();
  };
  c->engine_->on_projected = [owner](const vsync::NoteID& note, const std::string&,
                                     const NoteRecord& rec) { owner->NoteProjected(rec, note); };
  c->index_.SetOnMove([owner] {
    ++owner->paths_gen_;
    owner->TouchIndex();
    owner->PathsMoved();
  });
  c->engine_->ensure_folders = [owner](const std::string& path, bool record) {
    return owner->registry_->EnsureFolders(path, record);
  };
  c->engine_->on_structural = [owner](std::string_view kind, const std::string& path,
                                      const std::string& from) {
    owner->history_->RecordNote(kind, path, from);
  };
  c->registry_->on_committed = [owner] { owner->Announce(vsync::kFolderRegistryID); };
  c->state_flush_ = options.state_flush;
  c->index_flush_ = options.index_flush;
  c->progress_for_testing_ = std::move(options.progress_for_testing);
  c->removal_commit_ = options.removal_commit;
  c->dir_quiet_ = options.dir_quiet;
  c->heading_quiet_ = options.heading_quiet;
  c->engine_->on_heading_edit = [owner] { owner->ScheduleHeadingRenames(); };
  c->on_remote_.Set(std::move(options.on_remote));
  c->engine_->on_remote = [owner](const vsync::NoteID& note, const std::string& rel) {
    owner->on_remote_(note, rel);
  };
  timer.Mark("person");
  timer.Mark("attribution");
  timer.Mark("scopes");
  c->SeedDerived();
  c->picture_text_.Set([owner = c.get()](const vsync::NoteID& note, const std::string& src) {
    auto path = owner->index().PathForID(note);
    return path ? owner->PictureText(*path, src).value_or("") : std::string();
  });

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

void Coordinator::OnFileChanged(const std::string& rel) {
  if (closed_) return;
  NoteDirEvent(rel, false);
  engine_->Notify(rel, false);
}

void Coordinator::OnFileRemoved(const std::string& rel) {
  if (closed_) return;
  NoteDirEvent(rel, true);
  engine_->Notify(rel, true);
  ArmRemovals();
}

void Coordinator::NoteProjected(NoteRecord rec, const vsync::NoteID& note) {
  auto old = states_.Get(note);
  // Only a record of what the store holds may carry the store's stamp; any other is derived
  // again by the next refresh.
  std::vector<vsync::Hash32> heads;
  if (auto graph = docs_->GraphHeads(note)) heads = *std::move(graph);
  std::sort(heads.begin(), heads.end());
  if (heads == rec.heads) rec.stamp = blobs_->Stamp(note, ring_->StateEpoch());
  if (old) rec.updated_at = std::max(rec.updated_at, old->updated_at);
  rec.projected = true;
  states_.Set(note, std::move(rec));
  TouchIndex();
}

}  // namespace tavry::reconcile
