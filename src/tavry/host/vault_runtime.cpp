#include "tavry/host/vault_runtime.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/interrupted_move.h"
#include "app/kept_suggestions.h"
#include "base/log.h"
#include "envelopes/link_envelopes.h"
#include "identity/one_person.h"
#include "identity/person_hello.h"
#include "identity/person_in_vault.h"
#include "identity/person_sets.h"
#include "identity/person_vault.h"
#include "identity/personal_vault.h"
#include "identity/set_devices.h"
#include "identity/vault_in_person_set.h"
#include "keygen/home_keys.h"
#include "membership/agents/agent_ceilings.h"
#include "membership/agents/vault_agent_edits.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "membership/vault/vault_authority.h"
#include "orgs/founding.h"
#include "people/note_people_source.h"
#include "people/revocation/membership_duties.h"
#include "people/roster_upkeep.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/state_seal.h"
#include "sharing/scope_folders.h"
#include "sharing/shared_scopes.h"
#include "sharing/sharing_steps.h"
#include "syncround/vault_round.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/settings.h"
#include "tavry/host/agent_edits_provider.h"
#include "tavry/host/assist_host.h"
#include "tavry/host/assist_settings.h"
#include "tavry/host/coordinator_providers.h"
#include "tavry/host/device_load.h"
#include "tavry/host/org_upkeep.h"
#include "tavry/host/realm_vault_deletion.h"
#include "tavry/host/vault_service.h"
#include "vault/stale_temps.h"
#include "vaultlinks/vault_links.h"

namespace tavry {

using appshell::Json;

VaultRuntime::VaultRuntime(VaultService& svc, std::shared_ptr<vault::Vault> vault, FirstNode first)
    : root(vault->Root()), v(std::move(vault)), svc_(svc), first_(std::move(first)) {}

VaultRuntime::~VaultRuntime() = default;

std::shared_ptr<reconcile::Coordinator> VaultRuntime::Coordinator() const {
  base::ReaderLock lock(mu_);
  return coord_;
}

std::string VaultRuntime::CoordinatorError() const {
  base::ReaderLock lock(mu_);
  return coord_err_;
}

bool VaultRuntime::IsClosing() const {
  base::ReaderLock lock(mu_);
  return closing_;
}

void VaultRuntime::MarkClosing() {
  base::WriterLock lock(mu_);
  closing_ = true;
}

bool VaultRuntime::ClaimClosing() {
  base::WriterLock lock(mu_);
  return !std::exchange(closing_, true);
}

CoordinatorOrReason VaultRuntime::WaitCoordinator(std::chrono::steady_clock::duration limit) const {
  auto read = [&]() -> std::optional<CoordinatorOrReason> {
    base::ReaderLock lock(mu_);
    if (coord_) return CoordinatorOrReason{coord_, ""};
    if (!coord_err_.empty()) return CoordinatorOrReason{nullptr, coord_err_};
    return std::nullopt;
  };
  if (auto now = read()) return *now;
  if (!coord_ready_->WaitFor(limit)) return {nullptr, app::kStillOpening};
  if (auto now = read()) return *now;
  return {nullptr, kHistoryNotOpened};
}

void VaultRuntime::Emit(const std::string& name, const Json& args) {
  svc_.EmitFor(shared_from_this(), name, args);
}

void VaultRuntime::Start(reconcile::Hold hold) {
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  auto watcher = vault::Watcher::StartWithOwn(
      v,
      [weak](const std::string& rel, bool removed) {
        if (auto rt = weak.lock()) rt->HandleNoteEvent(rel, removed);
      },
      [weak] {
        if (auto rt = weak.lock()) rt->Emit("vault:changed");
      },
      [weak](const std::string& rel) {
        auto rt = weak.lock();
        auto c = rt ? rt->Coordinator() : nullptr;
        return c != nullptr && c->plain_files().WroteFile(rel);
      });
  {
    base::WriterLock lock(mu_);
    watcher_ = std::move(watcher);
  }
  bg_.Go([self = shared_from_this()] {
    self->coord_ready_->Wait();
    if (self->Coordinator() == nullptr) self->v->links().WarmLinks();
  });
  // Nothing of this process uses the leftovers the sweep removes, so it need not come first; it
  // waits for the store, against whose text a leftover of a note write is weighed.
  bg_.Go([self = shared_from_this()] {
    self->coord_ready_->Wait();
    std::shared_ptr<reconcile::Coordinator> c = self->Coordinator();
    // A move a kill cut short is finished before its leftovers are weighed.
    app::FinishInterruptedMove(self->v, c.get());
    if (c == nullptr) return self->v->SweepStaleTemps();
    vault::SweepStaleTemps(*self->v, [c](const std::string& rel, const std::string& bytes) {
      return c->plain_files().StoreHoldsText(rel, bytes);
    });
  });
  base::Logf("[sync] opening vault {}", root);
  bg_.Go([self = shared_from_this(), hold = std::make_shared<reconcile::Hold>(std::move(hold))] {
    self->OpenCoordinator();
    hold->Release();
    self->StoreAttached();
    self->coord_ready_->Fire();
  });
}

void VaultRuntime::StoreAttached() {
  std::call_once(store_once_, [&] { store_ready_->Fire(); });
}

void VaultRuntime::OpenCoordinator() {
  auto start = std::chrono::steady_clock::now();
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  reconcile::OpenOptions options;
  options.background_settle = true;
  // A round on every tick while a window has focus, on every 10th otherwise.
  options.round_focused = 1;
  options.round_idle = 10;
  // Changes made here reach the vault's indexes through the files when plain files are on; only
  // without them must the store's change refresh the vault.
  options.on_change = [weak](const vsync::NoteID&, const std::string& rel) {
    auto rt = weak.lock();
    if (rt && !rt->KeepsPlainFiles()) rt->SyncArrived(rel);
  };
  // The watcher passes over the files the store writes, so a change from another device written
  // into a note file would reach neither the indexes nor a window showing the note.
  options.on_remote = [weak](const vsync::NoteID&, const std::string& rel) {
    auto rt = weak.lock();
    if (rt && rt->KeepsPlainFiles()) rt->RemoteArrived(rel);
  };
  options.quiet_flush = [weak] {
    if (auto rt = weak.lock()) rt->v->search().SaveNoteTexts();
  };
  options.paths_changed = [weak] {
    if (auto rt = weak.lock()) rt->SyncArrived("");
  };
  options.person = svc_.person();
  // A vault minted by this opening is claimed by the organisation it was founded in, else by the
  // person's own.
  orgs::PersonRealms realms(svc_.person());
  options.realms = &realms;
  options.attach = [&svc = svc_, weak](reconcile::Coordinator& vault,
                                       reconcile::VaultSeams& seams) {
    // The windows say how far the settle's walk got, while the tree and search are still short.
    seams.reading = [weak](int64_t read, int64_t total) {
      if (auto rt = weak.lock()) {
        rt->Emit("vault:reading", Json::array({{{"read", read}, {"total", total}}}));
      }
    };
    // The person's watches of this vault are kept in their person set, under the person lock
    // that the host's own reads of the set share.
    seams.persons = std::make_shared<identity::FolderPersonSets>(seams.person);
    // The whole-vault round against the node and the live sessions with the other devices.
    syncround::VaultRound::AttachTo(
        vault, vaultlinks::VaultLinks::AttachTo(vault, svc.node_links()), seams);
    // This person in the vault first: the home rights speak and sign for the identity it loads.
    identity::PersonInVault& person = identity::PersonInVault::AttachTo(vault, seams);
    syncround::VaultRound::Of(vault)->scopes().SetSelfIn(
        [&person](const vsync::ScopeID& scope, const vsync::DeviceID& device) {
          return person.DeviceIDIn(scope, device);
        });
    identity::PersonVault::AttachTo(vault, seams.person);
    identity::WirePersonHello(vault);
    // The reading state carried to the person's other devices.
    identity::PersonalVault::AttachTo(vault);
    membership::HomeSelf self = person.Self();
    std::shared_ptr<const membership::VaultIdentity> identity = self.identity;
    const std::string self_id = self.id;
    membership::HomeRights& rights =
        membership::HomeRights::AttachTo(vault, seams, std::move(self));
    // Every change another device signed is judged by its author's standing from here on.
    membership::VaultAuthority::AttachTo(vault, seams, rights);
    // With attribution: which agents edited which notes, and what agents may do by folder.
    membership::VaultAgentEdits::AttachTo(vault);
    membership::AgentCeilings::AttachTo(vault);
    // The home key's rotations and their settling, over the rights and the round.
    keygen::HomeKeys::AttachTo(vault, seams);
    // Which held scopes carry a note, for signing and attachments, before the first refresh.
    sharing::SharedScopes::AttachTo(vault, seams);
    // The scopes this device holds; the parts of sharing not built yet stand in.
    membership::ScopeRegistry::AttachTo(
        vault, seams,
        {.identity = std::move(identity),
         .steps = std::make_shared<sharing::SharingSteps>(vault),
         .user_in = [&person](const vsync::ScopeID& scope) { return person.IdentityIn(scope); }});
    // Folders shared into the held scopes, kept matched as notes move.
    sharing::ScopeFolders::AttachTo(vault, seams);
    // The envelopes of the links minted here, settled as their invitations are spent.
    envelopes::LinkEnvelopes::AttachTo(vault, seams, {});
    // Rejections, this device's revocation and the rotations owed past revoked devices, after
    // the rights, keys and scopes that each membership arrival refreshes first.
    membership::MembershipDuties::AttachTo(vault, seams);
    // The person's other devices sealed the vault's keys once the membership vouches for them.
    identity::WireSetDevices(vault, seams);
    // The roster kept whole after every membership change.
    membership::RosterUpkeep::AttachTo(vault);
    // Which ids in a note's threads are one person.
    membership::NotePeopleOfVault::AttachTo(vault, seams);
    // The names behind the versions of a catch-up, and which of them are this person's.
    reconcile::Catchups::Of(vault).SetAuthorIndex([&vault] {
      membership::AuthorIndex authors = membership::People(vault).Authors();
      return reconcile::CatchupAuthors{std::move(authors.names), std::move(authors.mine)};
    });
    assistvault::AssistVault::AttachTo(vault, AssistRoster(vault, self_id, svc));
    OrgUpkeep::AttachTo(vault, svc.person(), svc.passes().OrgTick());
    if (auto hook = svc.attach_for_testing_.load()) (*hook)(vault, seams);
  };
  auto opened = reconcile::Coordinator::Open(root, std::move(options));
  if (!opened.ok()) {
    base::Logf("[sync] coordinator open failed: {}", opened.error().Text());
    base::WriterLock lock(mu_);
    coord_err_ = opened.error().Text();
    return;
  }
  std::shared_ptr<reconcile::Coordinator> c = std::move(*opened);
  InstallRevokedHook(*c);
  c->edits().SetNoteMovedHandler(
      [weak](const vsync::NoteID&, const std::string& from, const std::string& to) {
        if (auto rt = weak.lock())
          rt->Emit("note:moved", Json::array({{{"from", from}, {"to", to}}}));
      });
  c->trash().SetMissingFilesHandler([weak](size_t held) {
    if (auto rt = weak.lock()) rt->Emit("vault:missingFiles", Json::array({held}));
  });
  // Before anyone is handed the vault, so that the rights it answers with are this person's.
  if (auto* rights = membership::HomeRights::Of(*c)) {
    rights->AdoptMembershipNow();
    // The name from the settings is recorded in the vault; without one, the name this person
    // recorded on another device is taken up here.
    const std::optional<std::string> configured = LoadAppConfig().person_name;
    const membership::ScopeNaming::Adopted adopted =
        membership::ScopeNaming(*c, rights->Names(), rights->Identity())
            .AdoptSelfName(configured.value_or(""), configured.has_value());
    if (adopted.adopted) SetPersonName(adopted.name);
  }
  // With the membership taken up, so are the home generations it names.
  if (auto* keys = keygen::HomeKeys::Of(*c)) (void)keys->AdoptHomeRotation();
  // With the membership adopted, this device and vault are recorded in the person set.
  if (auto* person = identity::PersonVault::Of(*c)) identity::AdoptPerson(*person);
  identity::PublishMerges(*c);
  {
    base::WriterLock lock(mu_);
    if (closing_) {
      lock.Unlock();
      (void)c->Close();
      return;
    }
    coord_ = c;
  }
  Wire(c);
  // The revocation check of the open, once the runtime holds the coordinator to close.
  if (auto* duties = membership::MembershipDuties::Of(*c)) duties->AfterAdoption();
  InstallAssistServer(*c);
  ReassertAssistOfferWhenSettled(c);
  Emit("vault:ready", Json::array({root}));
  StoreAttached();
  base::Logf("[sync] store attached after {}ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
                 .count());
  AdoptVaultSettings(c);
  // A window that asked while the vault opened was answered without knowing its node; a vault
  // that syncs with nothing runs no round that would tell it again.
  c->sync().rounds().state().Moved();
  c->sync().rounds().SyncStartupChanges();
  Emit("vault:changed");
}

void VaultRuntime::InstallRevokedHook(reconcile::Coordinator& c) {
  auto* duties = membership::MembershipDuties::Of(c);
  if (duties == nullptr) return;
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  duties->SetRevokedHook([weak, &svc = svc_](const membership::Revocation& r) {
    // Off the task that found it: taking the vault off this device closes it.
    svc.tasks().Go([weak, &svc, r] {
      auto rt = weak.lock();
      if (rt == nullptr) return;
      rt->coord_ready_->Wait();
      svc.deletion().HandleRevoked(rt, Revocation{r.reason, r.at, r.vault_id, r.name});
    });
  });
}

void VaultRuntime::Wire(const std::shared_ptr<reconcile::Coordinator>& c) {
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  InstallCoordinatorProviders(*v, c);
  InstallAgentEditsProvider(*v, c);
  reconcile::SemanticIndex::With(*c, [weak](reconcile::SemanticIndex& vectors) {
    // The re-ranker reads its passages from the vault's own indexed texts; none once it is gone.
    vectors.cache().SetPassageTexts([weak](const std::vector<vault::PassageRef>& refs) {
      auto rt = weak.lock();
      return rt ? rt->v->passages().PassageTexts(refs) : std::vector<std::string>(refs.size());
    });
  });
  if (auto probe = svc_.passes_.power_probe_.load()) c->attachment_policy().SetPowerSource(*probe);
  // Read after the coordinator was published, so a change reported meanwhile is not lost.
  c->fetching().SetNetworkMetered(NetworkMetered());
  c->pictures().SetDerivedHook([weak](const std::vector<std::string>& paths) {
    auto rt = weak.lock();
    if (!rt) return;
    for (const std::string& path : paths) rt->v->search().ReindexNoteFromStore(path);
  });
  StartIndexing();
  c->sync().rounds().state().SetHook([weak] {
    if (auto rt = weak.lock()) rt->Emit("sync:state");
  });
  WirePresence(*c);
  if (syncround::VaultRound* round = syncround::VaultRound::Of(*c)) {
    // Counted, so that the service's shutdown waits for the vault to be taken off before the
    // service goes; the round this is called from is one the close will wait for.
    round->deletion().SetOnDeleted([weak, &svc = svc_](const vsync::DeletionNotice& notice) {
      svc.tasks().Go([weak, &svc, notice] {
        if (auto rt = weak.lock()) svc.deletion().HandleDeleted(rt, notice);
      });
    });
    round->deletion().SetRealmFinder(
        [&svc = svc_](reconcile::Coordinator& v) { return ManagedRealmOf(v, svc.person()); });
  }
  c->WhenSettled([weak] {
    auto rt = weak.lock();
    if (!rt || rt->IsClosing()) return;
    rt->SyncArrived("");
    // The prewarm at the window's start came before the settle took the folder's new notes in;
    // without another, the first search after it would index them all.
    rt->bg_.Go([rt] {
      if (!rt->IsClosing()) rt->PrewarmSearch();
    });
  });
  MoveKeptSuggestionsAfterSettle(c);
}

void VaultRuntime::MoveKeptSuggestionsAfterSettle(
    const std::shared_ptr<reconcile::Coordinator>& c) {
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  c->WhenSettled([weak, c = std::weak_ptr<reconcile::Coordinator>(c)] {
    auto rt = weak.lock();
    auto coord = c.lock();
    if (!rt || !coord || rt->IsClosing()) return;
    const std::string hidden = rt->root + "/.tavry";
    reconcile::StateSeal seal(hidden);
    const app::MovedSuggestions moved =
        app::MoveKeptSuggestions(coord->suggestions(), hidden, &seal);
    if (moved.filed > 0)
      base::Logf("[suggest] moved {} kept suggestion(s) into their notes", moved.filed);
  });
}

namespace {

// For window tests of the away state: a hidden window goes away after that many milliseconds.
void ApplyTestAwayDelay(reconcile::Coordinator& c) {
  const char* v = std::getenv("TAVRY_TEST_PRESENCE_HIDDEN_MS");
  if (v == nullptr || std::atol(v) <= 0) return;
  reconcile::Pacing pacing = *c.sync().pacing().Pace();
  pacing.presence_hidden = std::chrono::milliseconds(std::atol(v));
  c.sync().pacing().Set(pacing);
}

}  // namespace

void VaultRuntime::WirePresence(reconcile::Coordinator& c) {
  syncround::VaultRound* round = syncround::VaultRound::Of(c);
  if (round == nullptr) return;
  ApplyTestAwayDelay(c);
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  syncround::PresenceInNotes& presence = round->presence();
  presence.SetPublishPresence(!LoadAppConfig().no_publish_cursor);
  presence.SetPresenceHook([weak] {
    if (auto rt = weak.lock()) rt->Emit("presence:changed");
  });
  presence.SetCursorHook([weak](const vsync::NoteID&, std::vector<syncround::CursorInfo> pointers) {
    auto rt = weak.lock();
    if (!rt) return;
    Json list = Json::array();
    for (const syncround::CursorInfo& p : pointers) {
      Json one = {{"device", p.device}, {"x", p.x}, {"y", p.y}};
      if (!p.sel.empty()) one["sel"] = p.sel;
      list.push_back(std::move(one));
    }
    // The pointers are on the note this device shows, which the page knows.
    rt->Emit("presence:cursors", Json::array({std::move(list)}));
  });
}

void VaultRuntime::AdoptVaultSettings(const std::shared_ptr<reconcile::Coordinator>& c) {
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  if (first_.node.empty()) {
    c->records().AdoptVaultSettings(CloudUrl(), 0);
  } else {
    c->records().AdoptVaultSettings(first_.node, first_.ws_port);
  }
  auto write_folder = [this](bool daily, const std::string& folder) {
    return v->settings().UpdateSettings(
        [&](vault::Settings& s) { (daily ? s.daily_notes_folder : s.templates_folder) = folder; });
  };
  vault::Settings local = v->settings().CurrentSettings();
  if (auto [folder, differs] = c->records().AdoptDailyFolder(local.daily_notes_folder); differs) {
    if (auto w = write_folder(true, folder); !w.ok()) {
      base::Logf("[sync] recording the vault's daily-notes folder: {}", w.error().Text());
    }
  }
  c->records().SetDailyFolderHook([weak, write_folder](const std::string& folder) {
    auto rt = weak.lock();
    if (!rt || folder == rt->v->settings().CurrentSettings().daily_notes_folder) return;
    if (auto w = write_folder(true, folder); !w.ok()) {
      base::Logf("[sync] adopting the vault's daily-notes folder: {}", w.error().Text());
      return;
    }
    rt->Emit("vault:changed");
  });
  if (auto [folder, differs] = c->templates().AdoptTemplatesFolder(local.templates_folder);
      differs) {
    if (auto w = write_folder(false, folder); !w.ok()) {
      base::Logf("[sync] recording the vault's templates folder: {}", w.error().Text());
    }
  }
  c->records().SetSavedViewsHook([weak] {
    if (auto rt = weak.lock()) rt->Emit("vault:savedViews");
  });
  c->templates().SetTemplatesHook([weak, write_folder](const reconcile::TemplateSettings& t) {
    auto rt = weak.lock();
    if (!rt) return;
    if (t.folder_set && t.folder != rt->v->settings().CurrentSettings().templates_folder) {
      if (auto w = write_folder(false, t.folder); !w.ok()) {
        base::Logf("[sync] adopting the vault's templates folder: {}", w.error().Text());
        return;
      }
      rt->Emit("vault:changed");
    }
    rt->Emit("vault:templates");
  });
  AdoptTemplatesAfterSettle(c);
}

void VaultRuntime::AdoptTemplatesAfterSettle(const std::shared_ptr<reconcile::Coordinator>& c) {
  std::weak_ptr<VaultRuntime> weak = weak_from_this();
  c->WhenSettled([weak, c = std::weak_ptr<reconcile::Coordinator>(c)] {
    auto rt = weak.lock();
    auto coord = c.lock();
    if (!rt || !coord) return;
    auto adopted = coord->templates().AdoptExistingTemplatesFolder({"Templates", "Vorlagen"});
    if (!adopted.second) return;
    const std::string folder = adopted.first;
    auto w =
        rt->v->settings().UpdateSettings([&](vault::Settings& s) { s.templates_folder = folder; });
    if (!w.ok()) {
      base::Logf("[sync] adopting the vault's existing templates folder: {}", w.error().Text());
      return;
    }
    rt->Emit("vault:changed");
    rt->Emit("vault:templates");
  });
}

void VaultRuntime::PrewarmSearch() {
  v->search().PrewarmSearch();
  if (std::shared_ptr<reconcile::Coordinator> c = Coordinator()) {
    reconcile::SemanticIndex::With(
        *c, [](reconcile::SemanticIndex& vectors) { vectors.PrewarmVectors(); });
  }
}

void VaultRuntime::StartIndexing() {
  std::lock_guard guard(idx_mu_);
  StopIndexing();
  std::vector<std::shared_ptr<const IndexPass>> passes;
  if (auto index = svc_.passes_.index_pass_.load()) passes.push_back(std::move(index));
  if (auto ocr = svc_.passes_.ocr_pass_.load(); ocr != nullptr && OcrAllowed()) {
    passes.push_back(std::move(ocr));
  }
  auto cancel = std::make_shared<std::stop_source>();
  auto done = std::make_shared<Signal>();
  {
    base::WriterLock lock(mu_);
    if (closing_ || passes.empty()) return;
    idx_cancel_ = cancel;
    idx_done_ = done;
  }
  // One stop for both passes; the signal fires once the last of them has ended.
  auto running = std::make_shared<std::atomic<size_t>>(passes.size());
  // The dictation model's automatic download lives as long as the vault's passes.
  if (std::shared_ptr<Dictator> d = svc_.dictator()) d->Kick(cancel->get_token());
  for (auto& pass : passes) {
    std::thread([self = shared_from_this(), pass = std::move(pass), cancel, done, running] {
      (*pass)(cancel->get_token(), self);
      if (running->fetch_sub(1) == 1) done->Fire();
    }).detach();
  }
}

void VaultRuntime::StopIndexing() {
  std::shared_ptr<std::stop_source> cancel;
  SignalPtr done;
  {
    base::WriterLock lock(mu_);
    cancel = std::exchange(idx_cancel_, nullptr);
    done = std::exchange(idx_done_, nullptr);
  }
  if (cancel == nullptr) return;
  cancel->request_stop();
  if (!done->WaitFor(std::chrono::seconds(2))) {
    base::Log("[index] the pass did not stop in time; closing the vault anyway");
  }
}

void VaultRuntime::CloseAs(bool discard) {
  std::call_once(close_once_, [&] {
    std::unique_ptr<vault::Watcher> watcher;
    {
      base::WriterLock lock(mu_);
      closing_ = true;
      watcher = std::move(watcher_);
    }
    watcher.reset();
    bg_.Wait();
    {
      std::lock_guard guard(idx_mu_);
      StopIndexing();
    }
    std::shared_ptr<reconcile::Coordinator> c;
    {
      base::WriterLock lock(mu_);
      c = std::move(coord_);
    }
    if (c != nullptr) {
      if (discard) {
        c->CloseDiscarding();
      } else {
        (void)c->Close();
      }
    }
    closed_->Fire();
  });
  closed_->Wait();
}

void VaultRuntime::HandleNoteEvent(const std::string& rel, bool removed) {
  if (auto c = Coordinator()) {
    if (removed) {
      c->OnFileRemoved(rel);
    } else {
      c->OnFileChanged(rel);
    }
  }
  if (!removed) Emit("note:changed", Json::array({rel}));
}

void VaultRuntime::SyncArrived(const std::string& rel) {
  if (!rel.empty() && v->links().Indexed(rel) && v->links().ReindexNoteFromDisk(rel).ok()) {
    Emit("note:changed", Json::array({rel}));
    return;
  }
  if (!rel.empty()) Emit("note:changed", Json::array({rel}));
  v->links().InvalidateLinks();
  Emit("vault:changed");
}

void VaultRuntime::RemoteArrived(const std::string& rel) {
  {
    base::MutexLock guard(arrived_mu_);
    arrived_.insert(rel);
    if (std::exchange(draining_, true)) return;
  }
  bg_.Go([self = shared_from_this()] {
    for (;;) {
      std::set<std::string> batch;
      {
        base::MutexLock guard(self->arrived_mu_);
        if (self->arrived_.empty()) {
          self->draining_ = false;
          return;
        }
        batch.swap(self->arrived_);
      }
      if (self->IsClosing()) continue;
      for (const std::string& rel : batch) self->SyncArrived(rel);
    }
  });
}

bool VaultRuntime::KeepsPlainFiles() const {
  if (auto c = Coordinator()) return c->plain_files().PlainFiles();
  return reconcile::LoadPlainFiles(root);
}

bool VaultRuntime::MarkSyncActive(bool active) {
  base::WriterLock lock(mu_);
  if (active && sync_active_known_ && sync_active_) return false;
  sync_active_ = active;
  sync_active_known_ = true;
  return true;
}

}  // namespace tavry
