#include "identity/person_hello.h"

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "gob/bind.h"
#include "identity/identity.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/personal_vault.h"
#include "identity/vault_in_person_set.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vsync/person/person_seal.h"

namespace tavry::identity {
namespace {

// The vault has a person and `device` is an id.
bool PersonOK(const PersonVault& pv, const vsync::DeviceID& device) {
  return !pv.dir().empty() && pv.device() && !vsync::IsZero(device);
}

vsync::DeviceID OwnVaultDevice(PersonVault& pv) {
  return pv.vault().sync().CurrentKeyring()->device_id();
}

vsync::DeviceID OwnPersonDevice(const PersonVault& pv) { return pv.device()->device_id; }

// The device alone when the set says which of the person's devices runs `peer` here; else every
// other live device, in set order.
std::vector<const vsync::PersonDevice*> HelloCandidates(const vsync::PersonSet& set,
                                                        const vsync::DeviceID& self,
                                                        const vsync::VaultID& vault,
                                                        const vsync::DeviceID& peer) {
  std::vector<const vsync::PersonDevice*> out;
  for (const vsync::PersonDevice& d : set.devices) {
    if (d.revoked_at != 0 || d.id == self) continue;
    for (const vsync::VaultDevice& in : d.in_vaults) {
      if (in.vault == vault && in.device == peer) return {&d};
    }
    out.push_back(&d);
  }
  if (out.size() > vsync::kMaxHelloEntries) out.resize(vsync::kMaxHelloEntries);
  return out;
}

// Merges this device's roots into `set`: a peer that hears the set hears them too.
void AddLocalRoots(vsync::PersonSet& set, PersonVault& pv) {
  vsync::PersonSet roots;
  const PersonInVault* self = PersonInVault::Of(pv.vault());
  const std::vector<vident::RootEntry> local =
      self ? self->LocalRoots() : identity::LocalRoots(*pv.person());
  for (const vident::RootEntry& r : local) {
    roots.roots.push_back({gob::Bytes(r.root.begin(), r.root.end()), r.created_at});
  }
  set.Merge(roots);
}

// Appends to the known device `rec` every vault of `hello` it does not list yet; whether any.
bool MergeInVaults(vsync::PersonDevice& rec, const vsync::PersonDevice& hello) {
  bool appended = false;
  for (const vsync::VaultDevice& in : hello.in_vaults) {
    const bool listed =
        std::any_of(rec.in_vaults.begin(), rec.in_vaults.end(),
                    [&](const vsync::VaultDevice& v) { return v.vault == in.vault; });
    if (listed) continue;
    rec.in_vaults.push_back(in);
    appended = true;
  }
  return appended;
}

// Records the sender's device in the set: its new vaults, or the device itself when unknown.
bool RecordSender(vsync::PersonSet& set, const vsync::PersonDevice& sender) {
  for (vsync::PersonDevice& rec : set.devices) {
    if (rec.id == sender.id) return MergeInVaults(rec, sender);
  }
  vsync::PersonDevice added = sender;
  added.added_at = base::NowUnixMillis();
  added.updated_at = 0;
  set.devices.push_back(std::move(added));
  return true;
}

// The roots of a sent set in the identity file's terms.
std::vector<vident::RootEntry> RootsOf(const vsync::PersonSet& set) {
  std::vector<vident::RootEntry> roots;
  for (const vsync::RootEntry& r : set.roots) {
    roots.push_back({base::ToSecret(r.root), r.created_at});
  }
  return roots;
}

// Takes up the roots a sent set brings; whether one was new, or nothing when taking them up
// failed (which ends the hello).
std::optional<bool> AdoptSentRoots(PersonVault& pv, const Identity& id,
                                   const vsync::PersonSet& sent) {
  if (sent.roots.empty()) return false;
  base::Result<bool> added = AdoptRootsAt(id.path, RootsOf(sent));
  if (!added.ok()) {
    base::Logf("[identity] merging the person a paired device says it is: {}",
               added.error().Text());
    return std::nullopt;
  }
  if (!*added) return false;
  base::Log("[identity] a paired device holds a root this one did not; they are one person");
  // Every open vault of the person signs as the person it now knows itself to be.
  for (PersonVault* open : PersonVault::OpenIn(*pv.person(), pv.dir())) open->ReloadIdentity();
  return true;
}

void SendHello(vsync::Session& session, const std::vector<uint8_t>& frame) {
  if (frame.empty()) return;
  // A peer that went away hears the next one; nothing to do about it here.
  (void)session.SendPerson(
      std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

}  // namespace

std::vector<uint8_t> SealPerson(PersonVault& pv, const vsync::DeviceID& peer) {
  if (!PersonOK(pv, peer) || peer == OwnVaultDevice(pv)) return {};
  RefreshVaultEntry(pv);
  base::Result<vsync::PersonSet> told = LoadPersonSetLocked(*pv.person(), pv.dir());
  if (!told.ok()) return {};
  // A set read back is in its merged order already, and taking in roots keeps the devices'.
  AddLocalRoots(*told, pv);
  const vsync::DeviceFile& dev = *pv.device();
  const std::vector<const vsync::PersonDevice*> to =
      HelloCandidates(*told, dev.device_id, pv.vault().VaultId(), peer);
  if (to.empty()) return {};
  vsync::PersonHello hello{SelfPersonDevice(pv), {}};
  vsync::HelloFrameWriter frame(dev.device_id, kMaxHelloFrame);
  for (const vsync::PersonDevice* d : to) {
    base::Result<std::vector<uint8_t>> sealed = vsync::SealPersonSet(*told, dev, d->box_pub);
    hello.set = sealed.ok() ? std::move(*sealed) : gob::Bytes{};
    base::Result<std::string> encoded = gob::EncodeRecord(hello);
    if (!encoded.ok()) return {};
    if (!frame.Add(d->id, d->box_pub, base::Bytes(*encoded), dev.priv)) {
      if (pv.FirstHelloCut()) {
        base::Logf(
            "[person] a hello to this vault's peers leaves out {} of the person's {} other "
            "devices: the session takes no message over 8 MiB",
            to.size() - frame.count(), to.size());
      }
      break;
    }
  }
  return frame.Take();
}

std::optional<vsync::PersonHello> OpenPerson(PersonVault& pv, base::ByteSpan frame,
                                             const vsync::DeviceID& from) {
  if (!PersonOK(pv, from) || from == OwnVaultDevice(pv)) return std::nullopt;
  const std::optional<vsync::DeviceID> sender = vsync::HelloSender(frame);
  if (!sender || *sender == OwnPersonDevice(pv)) return std::nullopt;
  // The frame is walked before the set is read: a frame not for this device costs nothing.
  const std::optional<base::ByteSpan> entry = vsync::FindHelloEntry(frame, OwnPersonDevice(pv));
  if (!entry) return std::nullopt;
  base::Result<std::shared_ptr<const vsync::PersonSet>> set =
      PeekPersonSetLocked(*pv.person(), pv.dir());
  if (!set.ok()) return std::nullopt;
  const vsync::PersonDevice* known = (*set)->Device(*sender);
  if (known == nullptr || known->revoked_at != 0) return std::nullopt;
  return vsync::OpenHelloEntry(*entry, *sender, known->box_pub, pv.device()->priv);
}

void AbsorbPersonHello(PersonVault& pv, vsync::Session& session, base::ByteSpan frame) {
  const PersonInVault* self = PersonInVault::Of(pv.vault());
  std::shared_ptr<const Identity> id = self ? self->Current() : nullptr;
  if (!id) return;
  std::optional<vsync::PersonHello> hello = OpenPerson(pv, frame, session.PeerDevice());
  if (!hello) return;
  bool learned = false;
  std::optional<vsync::PersonSet> sent;
  if (!hello->set.empty()) {
    // A set that does not open only means that none was sent.
    if (auto opened = vsync::OpenPersonSet(hello->set, hello->device, *pv.device()); opened.ok()) {
      sent = std::move(*opened);
    }
  }
  if (sent) {
    std::optional<bool> added = AdoptSentRoots(pv, *id, *sent);
    if (!added) return;
    learned = *added;
  }
  if (PersonOK(pv, hello->device.id)) {
    auto updated = UpdatePersonSet(*pv.person(), pv.dir(), [&](vsync::PersonSet& set) {
      return RecordSender(set, hello->device);
    });
    if (updated.ok() && updated->saved) {
      pv.TakeUpSet(updated->set);
      learned = true;
    }
    // A merge that changed the set publishes it to every live peer, the sender among them.
    if (sent && MergePersonSetsAt(*pv.person(), pv.dir(), {*sent}, "a home session")) return;
  }
  if (!learned) return;
  AdoptPerson(pv);
  SendHello(session, SealPerson(pv, session.PeerDevice()));
}

void TellPeersPerson(PersonVault& pv) {
  syncround::VaultRound* round = syncround::VaultRound::Of(pv.vault());
  if (round == nullptr) return;
  const vsync::ScopeID home = pv.vault().sync().CurrentKeyring()->HomeScope();
  const auto by_scope = round->sessions().ByScope();
  auto group = by_scope.find(home);
  if (group == by_scope.end()) return;
  for (const std::shared_ptr<vsync::Session>& session : group->second) {
    std::vector<uint8_t> frame = SealPerson(pv, session->PeerDevice());
    if (frame.empty()) continue;
    pv.vault().Background([session, frame = std::move(frame)] { SendHello(*session, frame); });
  }
}

void WirePerson(PersonVault& pv, const std::shared_ptr<vsync::Session>& session) {
  if (!session->Home()) return;
  // The hook holds no reference: a session is never destroyed on one of its own tasks.
  std::weak_ptr<vsync::Session> weak = session;
  session->OnPerson([&pv, weak](std::string bytes) {
    pv.vault().Background([&pv, weak, bytes = std::move(bytes)] {
      if (std::shared_ptr<vsync::Session> s = weak.lock()) {
        AbsorbPersonHello(pv, *s, base::Bytes(bytes));
      }
    });
  });
}

void WirePersonHello(reconcile::Coordinator& vault) {
  PersonVault* pv = PersonVault::Of(vault);
  syncround::VaultRound* round = syncround::VaultRound::Of(vault);
  if (pv == nullptr || round == nullptr) return;
  round->SetPersonWiring({
      .wire =
          [pv](const std::shared_ptr<vsync::Session>& session) {
            WirePerson(*pv, session);
            WirePersonal(pv->vault(), session);
          },
      .greet =
          [pv](const std::shared_ptr<vsync::Session>& session) {
            if (!session->Home()) return;
            std::weak_ptr<vsync::Session> weak = session;
            pv->vault().Background([pv, weak] {
              if (std::shared_ptr<vsync::Session> s = weak.lock()) {
                SendHello(*s, SealPerson(*pv, s->PeerDevice()));
              }
            });
          },
  });
}

void InstallPersonHello(reconcile::PersonHooks& hooks) {
  hooks.tell_peers_person = [](reconcile::Coordinator& vault) {
    if (PersonVault* pv = PersonVault::Of(vault)) TellPeersPerson(*pv);
  };
}

}  // namespace tavry::identity
