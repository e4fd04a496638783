// Opening a vault: lock, key files, layout, store, index, engine, facets, parts, loop.
#include <algorithm>
#include <chrono>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/panic.h"
#include "base/resolve_links.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/coordinator/catchup/vault_catchup_source.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/files/vault_export.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/coordinator/notices/comment_lists.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/records/watch_list.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"

namespace tavry::reconcile {

namespace {

// Refusing the change is the store's and the authority's; this only tells of it.
void LogBadSignature(const vsync::ChunkKey& key, const vsync::Attribution& author) {
  base::Logf("[identity] change {} of note {} has a signature that does not verify (device {})",
             base::Hex(base::ByteSpan(key.hash.data(), 4)),
             base::Hex(base::ByteSpan(key.note.data(), 4)),
             base::Hex(base::ByteSpan(author.device.data(), 4)));
}

}  // namespace

Coordinator::Coordinator() : cx_(std::make_unique<VaultContext>()) {}

base::Result<std::unique_ptr<Coordinator>> Coordinator::Open(const std::string& root,
                                                             OpenOptions options) {
  std::unique_ptr<Coordinator> c(new Coordinator);
  VaultContext& cx = *c->cx_;
  cx.root = root;
  cx.cfg_dir = root + "/.tavry";
  TAVRY_RETURN_IF_ERROR(CheckHiddenDirInPlace(root));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(cx.cfg_dir, 0755));
  StageTimer timer;
  TAVRY_ASSIGN_OR_RETURN(c->lock_, AcquireVault(cx.cfg_dir));
  timer.Mark("lock");
  // From here on a failure gives the lock back before it returns.
  auto fail = [&](base::Error err) -> base::Error {
    c->lock_->Release();
    c->lock_ = nullptr;
    return err;
  };
  auto keys = LoadOrInitKeyring(cx.cfg_dir, options.realms);
  if (!keys.ok()) return fail(keys.error());
  cx.ring = keys->ring;
  c->founded_ = keys->minted;
  cx.seal = std::make_shared<StateSeal>(cx.cfg_dir);
  if (auto migrated = MigrateVaultFolder(cx.cfg_dir, c->founded_, cx.seal.get()); !migrated.ok()) {
    return fail(migrated.error());
  }
  timer.Mark("migrate");
  timer.Mark("keys");
  c->MakeSigner();
  timer.Mark("identity");
  c->OpenStore(options.store_fs_for_testing != nullptr ? *options.store_fs_for_testing
                                                       : vsync::OsFs());
  absl::flat_hash_set<vsync::NoteID> placed_before = c->SeedRecords();
  timer.Mark("seed");
  cx.folder_history = std::make_unique<FolderHistory>(*cx.docs, cx.folders);
  cx.registry = std::make_unique<FolderRegistry>(*cx.docs, cx.folders, cx.ring->vault_id(),
                                                 cx.folder_history.get());
  cx.registry->Load();
  timer.Mark("folders");
  c->MakeEngine(options, std::move(placed_before));
  c->TakeOptions(options);
  c->WireEngine();
  c->MakeFacets(options);
  timer.Mark("person");
  timer.Mark("attribution");
  c->AttachParts(options);
  timer.Mark("scopes");
  // A device that holds no record of the vault is downloading it: its notes are no news.
  Notifier::Of(*c).Baseline(cx.states.All().empty());
  c->pictures_->SeedDerived();
  if (auto retired = cx.docs->whole_notes().DeleteRetired(); !retired.ok()) {
    base::Logf("[person] deleting the retired person documents: {}", retired.error().Text());
  } else if (*retired > 0) {
    base::Logf(
        "[person] deleted {} retired person document(s); the person set travels by the "
        "mailbox",
        *retired);
  }

  Engine* engine = cx.engine.get();
  c->loop_ = std::jthread([engine](std::stop_token stop) { engine->Run(stop); });
  if (options.background_settle) {
    Coordinator* self = c.get();
    c->settle_ = std::jthread([self] { (void)self->Settle(); });
  } else {
    (void)c->Settle();
  }
  c->sync_->rounds().StartLoop();
  timer.Mark("start");
  c->stages_ = timer.String();
  base::Logf("[sync] store open: {}", c->stages_);
  return c;
}

void Coordinator::MakeSigner() {
  VaultContext& cx = *cx_;
  // The device file's own pair signs, as a user of the device's id, until an identity is
  // attached; without one the store writes unsigned changes, as a device without identity must.
  auto device = ReadDeviceFile(cx.cfg_dir);
  if (device.ok()) {
    if (auto pair = device->SigningKey()) {
      const vsync::DeviceID device_id = cx.ring->device_id();
      cx.device_keys.Publish(device_id, pair->pub);
      vsync::UserID16 user{};
      std::copy(device_id.begin(), device_id.end(), user.begin());
      auto own = std::make_shared<vsync::DeviceSigner>(device_id, user,
                                                       vident::DeviceKey{pair->pub, pair->priv});
      cx.signer = std::make_unique<ChangeSigner>(std::move(own), cx.provs);
    }
  }
  if (!cx.signer)
    base::Log(
        "[identity] THIS VAULT IS READ-ONLY on this device: it cannot be signed:"
        " device.json holds no signing key");
}

void Coordinator::OpenStore(vsync::Fs& fs) {
  VaultContext& cx = *cx_;
  cx.blobs = std::make_unique<vsync::FSBlobStore>(cx.cfg_dir + "/sync", fs);
  cx.docs =
      std::make_unique<vsync::DocStore>(*cx.blobs, fs, *cx.ring, cx.signer.get(), &cx.verifier);
  cx.docs->ingest().SetBadSignatureHook(LogBadSignature);
  cx.docs->SetSalvage([cfg = cx.cfg_dir](const vsync::NoteID& note) {
    std::string dir = cfg + "/salvage/" + vsync::NoteHex(note);
    (void)base::MakeDirs(dir, 0700);  // what goes there is the note's, kept from other users
    return dir;
  });
  cx.purge_members = std::make_unique<HomeOnly>(cx.ring, cx.device_keys);
  cx.purge_authority = std::make_unique<PurgeAuthority>(
      [&cx](const vsync::UserID16& user) { return cx.OwnUser(user); }, *cx.purge_members, cx.ring);
  cx.docs->ingest().SetAuthorizer(cx.purge_authority.get());
  const bool graph = cx.docs->LoadGraph();
  const bool packs = cx.blobs->LoadPackIndex();
  const bool clean = cx.blobs->OpenStore();
  if (auto undone = cx.docs->assets().SettleImports(); !undone.ok()) {
    base::Logf("[sync] taking out attachments a crash cut off: {}", undone.error().Text());
  } else if (*undone > 0) {
    base::Logf("[sync] took out {} attachment import(s) a crash cut off", *undone);
  }
  cx.docs->cuts().ResumeCuts();
  cx.docs->marks().KeepMarksIn(cx.StateDir() + "/buckets.json");
  if (auto marks = cx.docs->marks().RestoreSavedMarks(); !marks.ok()) {
    base::Logf("[sync] every bucket is compared in full: {}", marks.error().Text());
  }
  if (cx.blobs->HadMarker() && (!graph || !packs || !clean)) {
    ReportLastClose(cx.cfg_dir);
    base::Logf(
        "[sync] opening without what the last close writes (it is rebuilt): chunk graph {}, "
        "pack index {}, index trusted {}",
        graph ? "reused" : "absent", packs ? "reused" : "absent", clean);
  }
}

absl::flat_hash_set<vsync::NoteID> Coordinator::SeedRecords() {
  VaultContext& cx = *cx_;
  // State files a build that did not seal them left plain are sealed first, so that they read.
  (void)cx.seal->Reseal(cx.StateDir() + "/expected.json", kExpectedLabel, 0600);
  (void)cx.seal->Reseal(cx.StateDir() + "/index.json", kStateFileLabel, 0600);
  const bool writes_read = LoadExpected(cx.root, cx.seal.get(), cx.expect);
  // The notes this folder placed last run. When the record of own writes is lost, a missing file
  // of one of them may have been deleted while the vault was closed, not never written here.
  absl::flat_hash_set<vsync::NoteID> placed_before;
  // The records of the last run place the notes before any document is read; a file that is
  // missing, does not unseal or does not parse seeds nothing, and the settle derives them all.
  if (auto records = LoadStateFile(cx.root, cx.seal.get()); records.ok()) {
    if (!writes_read) {
      for (const auto& [note, rec] : *records) {
        if (!rec.path.empty()) placed_before.insert(note);
      }
    }
    SeedTasks(*records);
    cx.states.Replace(*std::move(records));
    cx.states.SeedIndex(cx.index);
  } else if (!base::Is(records.error(), base::ErrNotExist)) {
    base::Logf("[sync] the note-state file is not used: {}", records.error().Text());
  }
  return placed_before;
}

void Coordinator::MakeEngine(const OpenOptions& options,
                             absl::flat_hash_set<vsync::NoteID> placed_before) {
  VaultContext& cx = *cx_;
  EngineDeps deps{cx.root,     cx.docs.get(),          &cx.index,           &cx.expect,
                  &cx.folders, notedoc::RandomActor(), cx.ring->vault_id(), options.on_change};
  deps.grave = &cx.graveyard;
  // The links to the node come first: the attachment pulls the engine's policy asks for go
  // over them, and the facets below sync() dial through them.
  links_ = std::make_unique<NodeBuckets>(cx);
  cx.assets = std::make_unique<AssetMap>(cx.cfg_dir, cx.seal.get());
  if (options.prefetch_budget_for_testing) {
    cx_->attach.prefetch_budget = *options.prefetch_budget_for_testing;
  }
  // The lowest facet, made before the engine, which keeps attachments whole by its policy.
  attachment_policy_ = std::make_unique<AttachmentRules>(cx);
  attachment_policy_->InstallAttachmentPolicy();
  if (!cx.cloud.pull_asset) {
    cx.cloud.pull_asset = [links = links_.get()](const std::string& node, const vsync::Hash32& ref,
                                                 const vsync::ScopeID& scope) {
      return links->PullAssetChunks(node, ref, scope);
    };
  }
  deps.assets = cx.assets.get();
  deps.tasks = &cx.tasks;
  cx.engine = std::make_unique<Engine>(std::move(deps), options.delays);
  cx.engine->SetHoldCreates(true);  // until the settle has placed the stored notes
  cx.engine->SetPlainFiles(DecidePlainFiles(cx.root, cx.seal.get()));
  cx.engine->SetFilesOnceHere(std::move(placed_before));
  cx.engine->SetReadOnly(cx.signer == nullptr);
  cx.engine->SetMayComment(cx.signer != nullptr);
  cx.real_root = base::RealPath(cx.root);
}

void Coordinator::TakeOptions(OpenOptions& options) {
  expected_flush_ = options.expected_flush;
  state_flush_ = options.state_flush;
  index_flush_ = options.index_flush;
  removal_commit_ = options.removal_commit;
  heading_quiet_ = options.heading_quiet;
  cx_->progress_for_testing = std::move(options.progress_for_testing);
  on_remote_ = std::move(options.on_remote);
  quiet_flush_ = std::move(options.quiet_flush);
  paths_hook_ = std::move(options.paths_changed);
}

void Coordinator::WireEngine() {
  VaultContext& cx = *cx_;
  cx.announce = [this](const vsync::NoteID& note) { NotifyLocalCommit(note); };
  cx.docs->rounds().SetBatchApplied([this](const std::vector<vsync::NoteID>& ids, bool first) {
    incoming_->ApplyNotesEarly(ids, first);
  });
  cx.engine->on_expected = [this] { TouchExpected(); };
  cx.engine->expand_page = [](std::string_view page,
                              const vsync::AssetRef& ref) -> base::Result<std::string> {
    TAVRY_ASSIGN_OR_RETURN(
        PageSvg svg,
        ExpandedPage([page]() -> base::Result<std::string_view> { return page; }, ref, 0));
    return *svg;
  };
  cx.engine->on_commit = [this](const vsync::NoteID& note) {
    sync_->BodyCommitted(note);
    releases_->AssetsCommitted(note);
    assets_->AssetsCommitted(note);
    NotifyLocalCommit(note);
  };
  cx.engine->on_creating = [this](const vsync::NoteID& note,
                                  const std::string& folder) -> base::Result<void> {
    cx_->provs.NoteCreating(note);
    if (cx_->seams.creating) return cx_->seams.creating(note, folder);
    return base::Ok();
  };
  cx.engine->on_projected = [this](const vsync::NoteID& note, const std::string&,
                                   const NoteRecord& rec) { NoteProjected(rec, note); };
  cx.index.SetOnMove([this] {
    ++cx_->paths_gen;
    if (cx_->seams.paths_moved) cx_->seams.paths_moved();
    TouchIndex();
    PathsMoved();
  });
  cx.engine->ensure_folders = [this](const std::string& path, bool record) {
    return cx_->registry->EnsureFolders(path, record);
  };
  cx.engine->on_structural = [this](std::string_view kind, const std::string& path,
                                    const std::string& from) {
    cx_->folder_history->RecordNote(kind, path, from);
  };
  cx.registry->on_committed = [this] { NotifyLocalCommit(vsync::kFolderRegistryID); };
  cx.engine->on_heading_edit = [this] { ScheduleHeadingRenames(); };
  cx.engine->on_remote = [this](const vsync::NoteID& note, const std::string& rel) {
    if (on_remote_) on_remote_(note, rel);
  };
}

// The facets, lowest first: each may be handed those made before it.
void Coordinator::MakeFacets(const OpenOptions& options) {
  VaultContext& cx = *cx_;
  notes_ = std::make_unique<NoteReads>(cx);
  view_state_ = std::make_unique<EditorViewState>(cx);
  watches_ = std::make_unique<WatchList>(cx);
  exporter_ = std::make_unique<VaultExport>(cx, *notes_);
  salvage_ = std::make_unique<SalvageBox>(cx, *this);
  assets_ = std::make_unique<AssetStore>(cx, *attachment_policy_, *this);
  folders_ = std::make_unique<FolderTree>(cx, *this, options.dir_quiet);
  plain_files_ = std::make_unique<PlainFileMode>(cx, *salvage_);
  plain_files_->KeepAttachmentsWhole();
  records_ = std::make_unique<VaultRecords>(cx);
  templates_ = std::make_unique<TemplateRecords>(cx, *records_, *folders_);
  pictures_ = std::make_unique<PictureWork>(cx, *notes_, *assets_, *templates_, *links_, *this,
                                            options.derived_scan_period_for_testing);
  fetching_ =
      std::make_unique<AssetFetcher>(cx, *attachment_policy_, *notes_, *assets_, *pictures_);
  releases_ =
      std::make_unique<AssetReleases>(cx, *notes_, *salvage_, *assets_, *pictures_, *links_, *this);
  history_ =
      std::make_unique<NoteHistory>(cx, *links_, *releases_, *notes_, *salvage_, *folders_, *this);
  history_->LoadPolicy();
  space_ = std::make_unique<DeviceSpace>(cx, *attachment_policy_, *notes_, *assets_, *releases_,
                                         *links_);
  trash_ = std::make_unique<TrashBin>(cx, *salvage_, *releases_, *this);
  documents_ = std::make_unique<ImportedDocs>(cx, *notes_, *assets_, *pictures_);
  comments_ = std::make_unique<CommentThreads>(cx);
  suggestions_ = std::make_unique<SuggestedEdits>(cx, *comments_);
  live_ = std::make_unique<LiveDocs>(cx);
  edits_ = std::make_unique<NoteEdits>(cx, *notes_, *history_, *folders_);
  incoming_ =
      std::make_unique<IncomingChanges>(cx, *salvage_, *folders_, *trash_, *records_, *templates_,
                                        *releases_, *pictures_, *fetching_, *this);
  sync_ = std::make_unique<NodeSync>(cx, *links_,
                                     NodeSyncFacets{.folders = *folders_,
                                                    .salvage = *salvage_,
                                                    .records = *records_,
                                                    .rules = *attachment_policy_,
                                                    .assets = *assets_,
                                                    .fetching = *fetching_,
                                                    .space = *space_,
                                                    .pictures = *pictures_,
                                                    .releases = *releases_,
                                                    .incoming = *incoming_},
                                     *this, options.sync_clock);
  owed_cuts_ = std::make_unique<OwedCuts>(cx, *records_, *history_,
                                          [&clock = sync_->clock()] { return clock.UnixMillis(); });
  owed_cuts_->Load();
  Pacing pacing;
  pacing.push_send = options.push_delay;
  pacing.news_send = options.news_delay;
  pacing.index_flush = options.index_flush;
  pacing.state_flush = options.state_flush;
  sync_->pacing().Set(pacing);
  sync_->pacing().WithRoundCadence(options.round_focused, options.round_idle);
  links_->push_requested = [this] { sync_->PushCommittedSoon(); };
  links_->link_idle = [this] { sync_->LinkIdleAgain(); };
  cx.docs->unsent().OnUnsentOverflow([this] { sync_->rounds().UnsentOverflowed(); });
}

void Coordinator::NotifyLocalCommit(const vsync::NoteID& note) {
  // No editor releases a reserved document, which is when a note is offered for a snapshot: one
  // committed often (the folder registry, the settings) gets its snapshot as it goes, not only
  // at the next opening.
  OfferReservedSnapshot(note);
  TouchStoreState();
  // The background passes (meaning, picture text) look again only when the generation moves, so
  // a change made here counts as much as one that came in.
  ++cx_->change_gen;
  sync_->NoteCommitted(note);
  if (auto* notifier = Find<Notifier>()) notifier->ObserveLocalCommit(note);
}

void Coordinator::AttachParts(OpenOptions& options) {
  VaultSeams& seams = cx_->seams;
  seams.person = options.person;
  seams.rights = std::make_shared<DeviceOwnRights>(cx_->ReadOnlyCopy());
  if (cx_->signer) seams.signer = cx_->signer->DeviceOwn();
  // Not owned: the context outlives every seam.
  seams.verifier =
      std::shared_ptr<const vsync::Verifier>(std::shared_ptr<void>(), &cx_->device_keys);
  seams.picture_text = [this](const vsync::NoteID& note, const std::string& src) {
    auto path = cx_->index.PathForID(note);
    return path ? pictures_->PictureText(*path, src).value_or("") : std::string();
  };
  attaching_ = true;
  // Ahead of the host's parts: the search and the indexer they bring find the vectors in place.
  Attach(std::make_unique<SemanticIndex>(*cx_, *this,
                                         [&clock = sync_->clock()] { return clock.UnixMillis(); }));
  Attach(std::make_unique<VaultDocuments>(*cx_, *this));
  Attach(std::make_unique<Notices>(*cx_, view_state_->views(), [&clock = sync_->clock()] {
    return clock.UnixMillis();
  })).InitPersonal();
  Catchups& catchups = Attach(std::make_unique<Catchups>(
      std::make_unique<VaultCatchupSource>(*cx_, *this), view_state_->views()));
  // Before any window can push: the engine reads its hooks unguarded.
  cx_->engine->on_typed = [&catchups](const vsync::NoteID& note, const std::string& version) {
    catchups.Typed(note, version);
  };
  Attach(std::make_unique<Notifier>(VaultNotifierSources(*cx_, *this)));
  Attach(std::make_unique<CommentLists>(*cx_, *this));
  sync_->rounds().seams().unmute_notices.Set([this] { Notifier::Of(*this).Unmute(); });
  if (options.attach) options.attach(*this, seams);
  attaching_ = false;
  if (seams.authorizer) cx_->docs->ingest().SetAuthorizer(seams.authorizer.get());
  if (cx_->signer) cx_->signer->SignAs(seams.signer.get());
  cx_->verifier.Use(seams.verifier.get(), cx_->ring->device_id());
  // The parts read the membership before the authority was attached, its snapshots of devices no
  // key was known for yet as they stood: read again, now that those are judged.
  if (seams.authorizer && seams.membership_arrived) seams.membership_arrived();
}

void Coordinator::AttachPart(std::unique_ptr<VaultPart> part) {
  if (!attaching_) throw base::Panic("reconcile: a part is attached only by OpenOptions::attach");
  parts_.push_back(std::move(part));
}

Coordinator::~Coordinator() { (void)Close(); }

void Coordinator::OnFileChanged(const std::string& rel) {
  if (closed_) return;
  folders().NoteDirEvent(rel, false);
  cx_->engine->Notify(rel, false);
}

void Coordinator::OnFileRemoved(const std::string& rel) {
  if (closed_) return;
  folders().NoteDirEvent(rel, true);
  cx_->engine->Notify(rel, true);
  ArmRemovals();
}

void Coordinator::NoteProjected(NoteRecord rec, const vsync::NoteID& note) {
  auto old = cx_->states.Get(note);
  // Only a record of what the store holds may carry the store's stamp; any other is derived
  // again by the next refresh.
  std::vector<vsync::Hash32> heads;
  if (auto graph = cx_->docs->GraphHeads(note)) heads = *std::move(graph);
  std::sort(heads.begin(), heads.end());
  if (heads == rec.heads) rec.stamp = cx_->blobs->Stamp(note, cx_->ring->StateEpoch());
  if (old) rec.updated_at = std::max(rec.updated_at, old->updated_at);
  rec.projected = true;
  cx_->states.Set(note, std::move(rec));
  TouchIndex();
}

const std::string& Coordinator::Root() const { return cx_->root; }

vsync::DeviceID Coordinator::DeviceId() const { return cx_->ring->device_id(); }

vsync::VaultID Coordinator::VaultId() const { return cx_->ring->vault_id(); }

bool Coordinator::HoldsAdminKey() const { return cx_->ring->AdminKey().has_value(); }

bool Coordinator::MayWriteFolder(std::string_view path) const {
  return cx_->seams.rights->MayWrite(path);
}

}  // namespace tavry::reconcile
