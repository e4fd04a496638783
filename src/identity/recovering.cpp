/*
 * Fetches the person set kept under a phrase, opens it, and either makes this device one of that
 * person's devices or only reports what was found. Both uses go through FetchPerson, which asks
 * the node for the devices' parts, falls back to a single older blob, and leaves verifying and
 * merging the parts to OpenParts. FetchedPerson carries the outcome onward: without `keys` it came
 * from a blob, and no phrase is taken over. Recovery settles the words and the node's answer
 * before it touches the person files. It then adopts the roots, saves the set, claims the phrase
 * at the nodes and publishes, in that order.
 */
#include "identity/recovering.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/time_layout.h"
#include "failure/failure.h"
#include "identity/identity.h"
#include "identity/person_devices.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/recovery_node.h"
#include "identity/recovery_requests.h"
#include "identity/vault_in_person_set.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/person/recovery_words.h"

namespace tavry::identity {

namespace cp = tavry::cloudproto;

namespace {

// Newer() does not match this error, so FetchPerson reports it as "recovery.sealed".
inline const base::Error ErrOnlyRevokedParts =
    base::Error::New("every part stored under this phrase is a revoked device's");

// What a node answers "getparts" with when it holds no second-format slot for the words.
bool SaysNoSlot(const std::string& err) {
  // The match is on the exact text: a refusal worded in any other way ends as
  // "recovery.unreachable" and no blob is asked for.
  return err == kNothingClaimed || err == "unknown recovery request";
}

bool Newer(const base::Error& err) {
  return base::Is(err, vsync::ErrNewerPart) || base::Is(err, vsync::ErrNewerPersonSet) ||
         base::Is(err, vsync::ErrNewerBlob);
}

// Keeps data from a newer build apart from data that these words cannot open, whatever the depth
// at which the error was wrapped.
base::Error OpeningFailed(const base::Error& err) {
  return failure::Wrap(Newer(err) ? "recovery.newer" : "recovery.sealed", err);
}

// The fallback of FetchPerson, with keys derived separately from the same words. The result has no
// keys, generation 0 and no parts, so RecoverPerson takes no phrase over and CheckRecoveryPhrase
// reports `legacy` with no devices.
base::Result<FetchedPerson> FetchBlob(const std::string& node, int ws_port,
                                      const std::string& words) {
  auto keys = vsync::RecoveryFromPhrase(words);
  if (!keys.ok()) return failure::Wrap("recovery.phrase", keys.error());
  auto resp =
      RecoveryExchange(node, ws_port, cp::RecoveryReq{.kind = "get", .address = keys->Address()});
  if (!resp.ok()) return failure::Wrap("recovery.unreachable", resp.error());
  if (!resp->err.empty() || resp->blob.empty()) {
    return failure::New("recovery.not-found", "nothing is stored under that phrase at this node");
  }
  auto set = keys->Open(resp->blob);
  if (!set.ok()) return OpeningFailed(set.error());
  return FetchedPerson{std::move(*set), std::nullopt, 0, {}};
}

std::vector<vident::RootEntry> RootEntries(const vsync::PersonSet& set) {
  std::vector<vident::RootEntry> entries;
  for (const vsync::RootEntry& r : set.roots) {
    // A root of any other length is left out without an error.
    if (r.root.size() == 32) entries.push_back({base::ToSecret(r.root), r.created_at});
  }
  return entries;
}

// Swaps the whole record, carrying no field over from the old one, and appends only when the id is
// new, so it never adds a second record for a device.
void ReplaceDevice(vsync::PersonSet& set, const vsync::PersonDevice& record) {
  for (vsync::PersonDevice& d : set.devices) {
    if (d.id == record.id) {
      d = record;
      return;
    }
  }
  set.devices.push_back(record);
}

// The phrase record that recovery takes over: the set's own for the slot (or a new one), live,
// with a writer no lost device knows, one generation past what the node names.
std::optional<vsync::RecoveryPhrase> TakeOver(const FetchedPerson& fetched,
                                              const vsync::DeviceID& self, int64_t now) {
  const vsync::PubKey address = fetched.keys->Address();
  std::optional<vsync::RecoveryPhrase> record;
  for (const vsync::RecoveryPhrase& p : fetched.set.phrases) {
    if (p.address == address) record = p;
  }
  if (!record) {
    auto made = fetched.keys->NewRecord(now, cloudproto::DeviceID{self});
    if (!made.ok()) return std::nullopt;
    record = std::move(*made);
  }
  // The set may list the phrase as retired; clearing the mark makes the record taken over a live
  // one.
  record->retired_at = 0;
  auto rotated = record->Rotated();
  if (!rotated.ok()) return std::nullopt;
  // Rotated() starts from the set's record, which can lag behind the node: with 3 in the set and 5
  // at the node, the rotated number is still below 6 and is raised to 6. At UINT32_MAX adding one
  // would wrap to 0, so the rotated number is kept.
  if (fetched.gen != UINT32_MAX && rotated->writer_gen < fetched.gen + 1) {
    rotated->writer_gen = fetched.gen + 1;
  }
  return std::move(*rotated);
}

base::Error DeviceFailed(const base::Error& err) { return failure::Wrap("recovery.device", err); }

}  // namespace

// Works in up to two passes. Any part may carry the news that another part's device is revoked, so
// the first pass merges everything that opens just to learn this. The second is needed only when
// an opened part belongs to a revoked device.
base::Result<OpenedParts> OpenParts(const vsync::PhraseKeys& keys, const cp::RecoveryResp& resp) {
  const vsync::PubKey address = keys.Address();
  const base::X25519Pair box = keys.Box();
  auto open = [&](const cp::RecoveryPart& p) {
    return vsync::OpenPartWith(box, address, p.blob, p.part);
  };
  // Each set is folded in as it opens and let go, so that a large answer is held once.
  std::vector<const cp::RecoveryPart*> opened;
  std::optional<base::Error> first;
  OpenedParts out{{}, EmptyPersonSet()};
  for (const cp::RecoveryPart& p : resp.parts) {
    // The signature is checked before opening. A part that fails it is skipped without setting
    // `first`, which is how an answer with no valid signature ends in ErrPartNotOpened.
    if (!vsync::VerifyPutPart(resp.writer, p.gen, p.at, p.blob, address, p.part, p.fp, p.sig)) {
      continue;
    }
    auto set = open(p);
    if (!set.ok()) {
      // A newer part's error wins in either order: "damaged, newer" and "newer, damaged" both
      // report the newer one, so OpeningFailed can code it "recovery.newer".
      if (!first || base::Is(set.error(), vsync::ErrNewerPart)) first = set.error();
      continue;
    }
    out.set.MergeFrom(*set);
    // Points into `resp.parts`, which outlives the call.
    opened.push_back(&p);
  }
  if (opened.empty()) return first.value_or(vsync::ErrPartNotOpened);
  auto revoked = [&](const cp::RecoveryPart* p) {
    const vsync::PersonDevice* d = out.set.Device(p->part);
    // A device the merged set does not list counts as not revoked.
    return d != nullptr && d->revoked_at != 0;
  };
  if (std::none_of(opened.begin(), opened.end(), revoked)) {
    for (const cp::RecoveryPart* p : opened) out.parts[p->part] = p->at;
    return out;
  }
  // A revoked device's copy never adds to the result: fold again without it.
  std::erase_if(opened, revoked);
  // A merge cannot be taken back, so the fold restarts from an empty set. If A's part revokes B
  // and B's part adds a vault, the first pass holds that vault and this one does not. The reset
  // must follow the erase above, because `revoked` reads `out.set`.
  out = OpenedParts{{}, EmptyPersonSet()};
  for (const cp::RecoveryPart* p : opened) {
    auto set = open(*p);
    if (!set.ok()) continue;
    out.set.MergeFrom(*set);
    out.parts[p->part] = p->at;
  }
  if (out.parts.empty()) return ErrOnlyRevokedParts;
  return out;
}

base::Result<FetchedPerson> FetchPerson(const std::string& node, int ws_port,
                                        const std::string& words) {
  auto keys = vsync::PhraseKeysFromPhrase(words);
  if (!keys.ok()) return failure::Wrap("recovery.phrase", keys.error());
  auto resp = FetchParts(node, ws_port, keys->Address());
  if (!resp.ok()) return failure::Wrap("recovery.unreachable", resp.error());
  if (!resp->err.empty()) {
    if (!SaysNoSlot(resp->err)) return failure::New("recovery.unreachable", resp->err);
    return FetchBlob(node, ws_port, words);
  }
  if (resp->parts.empty()) {
    return failure::New("recovery.empty",
                        "the phrase is known at this node, but no device has stored its part "
                        "there yet");
  }
  auto opened = OpenParts(*keys, *resp);
  if (!opened.ok()) return OpeningFailed(opened.error());
  // `gen` goes along because TakeOver has to name a generation past it.
  return FetchedPerson{std::move(opened->set), std::move(*keys), resp->gen,
                       std::move(opened->parts)};
}

base::Result<std::string> SetAsidePerson(const std::string& dir) {
  const std::string aside = base::JoinPath(
      dir, "recovered-" + base::FormatTime("20060102-150405", base::NowUnixMillis()));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(aside, 0700));
  for (const char* name : {"user.json", "device.json", "person.json"}) {
    const std::string from = base::JoinPath(dir, name);
    if (std::rename(from.c_str(), base::JoinPath(aside, name).c_str()) == 0) continue;
    // A file that does not exist is no failure: "device.json" can be missing while the other two
    // are there.
    if (errno == ENOENT) continue;
    return base::Error::Wrap(fmt::format("setting {} aside: ", name),
                             base::OsError("rename", from, errno));
  }
  return aside;
}

base::Result<vsync::PersonSet> RecoverPerson(reconcile::PersonContext& person,
                                             const std::string& node, int ws_port,
                                             const std::string& words, const std::string& name,
                                             const PrepareStep& prepare) {
  base::Result<std::string> dir = person.IdentityDir();
  if (!dir.ok() || dir->empty()) return failure::Wrap("recovery.unsupported", ErrNoPersonSetToEdit);
  // Passing `prepare` is also the caller's consent to replace a person already held here.
  if (!prepare && HasPerson(person)) {
    return failure::New("recovery.occupied",
                        "this device already holds a person; recovery is for a device with "
                        "nothing on it");
  }
  // Only validity matters here and the entropy is dropped. Checking first means that bad words
  // give "recovery.phrase" before a node is even chosen.
  if (auto entropy = vsync::PhraseEntropy(words); !entropy.ok()) {
    return failure::Wrap("recovery.phrase", entropy.error());
  }
  TAVRY_ASSIGN_OR_RETURN(RecoveryNode from, RecoveryNodeFor(person, node, ws_port));
  TAVRY_ASSIGN_OR_RETURN(FetchedPerson fetched, FetchPerson(from.node, from.ws_port, words));
  // Runs after the fetch, so wrong words or an unreachable node leave the old identity in place,
  // and before the files move, so a failing preparation moves nothing.
  if (prepare) {
    if (auto prepared = prepare(); !prepared.ok()) return DeviceFailed(prepared.error());
    auto aside = SetAsidePerson(*dir);
    if (!aside.ok()) return DeviceFailed(aside.error());
    base::Logf("[recovery] this device's old person files are in {}", *aside);
  }
  // Once the old files are set aside there is no "device.json" to load, so this device gets new
  // keys and a new id.
  auto self = LoadOrInitPersonDevice(*dir);
  if (!self.ok()) return DeviceFailed(self.error());
  if (auto adopted = AdoptRootsAt(base::JoinPath(*dir, "user.json"), RootEntries(fetched.set));
      !adopted.ok()) {
    return DeviceFailed(adopted.error());
  }
  const int64_t now = base::NowUnixMillis();
  vsync::PersonDevice record;
  record.id = cloudproto::DeviceID{self->device_id};
  record.box_pub = self->pub;
  record.sign_pub = self->sign_pub;
  record.name = name;
  record.platform = kPersonPlatform;
  record.added_at = now;
  // Made once, outside the edit, so that the record saved in the set and the one claimed at the
  // nodes have the same writer.
  std::optional<vsync::RecoveryPhrase> taken;
  if (fetched.keys) taken = TakeOver(fetched, self->device_id, now);
  auto updated = UpdatePersonSet(person, *dir, [&](vsync::PersonSet& set) {
    // The merge comes first: it may bring in an older record of this device, whose time the new
    // stamp must pass, and the phrase's old record, which PutPhrase then supersedes.
    set.Merge(fetched.set);
    const vsync::PersonDevice* held = set.Device(record.id);
    record.updated_at = reconcile::StampAfter(held != nullptr ? held->updated_at : 0);
    ReplaceDevice(set, record);
    if (taken) set.PutPhrase(*taken);
    return true;
  });
  if (!updated.ok()) return DeviceFailed(updated.error());
  if (taken) {
    // Claims follow the save, since until then the new writer exists only in memory. A node that
    // refuses is logged and does not undo the recovery.
    for (const RecoveryNode& n : RecoveryNodes(person, updated->set)) {
      if (auto claimed = ClaimPhrase(n, *fetched.keys, *taken); !claimed.ok()) {
        base::Logf("[recovery] the phrase was not claimed afresh at {}: {}", n.String(),
                   claimed.error().Text());
      }
    }
  }
  base::Logf("[recovery] this device is the person again: {} vault(s), {} other device(s)",
             updated->set.vaults.size(),
             updated->set.devices.empty() ? 0 : updated->set.devices.size() - 1);
  // Has to follow the claims, because OpenParts accepts only parts signed by the writer that the
  // slot names.
  PublishPersonEverywhere(person, *dir);
  return std::move(updated->set);
}

base::Result<vsync::PersonSet> RecoverPersonOverLocked(reconcile::PersonContext& person,
                                                       const std::string& node, int ws_port,
                                                       const std::string& words,
                                                       const std::string& name,
                                                       const PrepareStep& prepare) {
  // RecoverPerson reads an empty function as "no preparation" and would refuse an occupied device,
  // so a step that does nothing stands in for it.
  PrepareStep step = prepare ? prepare : [] { return base::Result<void>(base::Ok()); };
  return RecoverPerson(person, node, ws_port, words, name, step);
}

base::Result<PhraseCheck> CheckRecoveryPhrase(reconcile::PersonContext& person,
                                              const std::string& node, int ws_port,
                                              const std::string& words) {
  if (auto entropy = vsync::PhraseEntropy(words); !entropy.ok()) {
    return failure::Wrap("recovery.phrase", entropy.error());
  }
  TAVRY_ASSIGN_OR_RETURN(RecoveryNode from, RecoveryNodeFor(person, node, ws_port));
  TAVRY_ASSIGN_OR_RETURN(FetchedPerson fetched, FetchPerson(from.node, from.ws_port, words));
  PhraseCheck check;
  check.legacy = !fetched.keys;
  // Adds 1 for each entry not forgotten and 0 for the others.
  for (const vsync::VaultEntry& e : fetched.set.vaults) check.vaults += !e.Forgotten();
  base::Result<std::string> dir = person.IdentityDir();
  // From here on a missing local set is no error: the words did open, so the check succeeds with
  // `mine` false and no devices.
  if (!dir.ok() || dir->empty()) return check;
  auto local = LoadPersonSetLocked(person, *dir);
  if (!local.ok()) return check;
  for (const vsync::RootEntry& theirs : fetched.set.roots) {
    // One shared root is enough, whatever its position in either list.
    for (const vsync::RootEntry& mine : local->roots) check.mine |= theirs.root == mine.root;
  }
  const std::optional<vsync::DeviceID> self = ReadPersonDeviceID(*dir);
  for (const auto& [id, at] : fetched.parts) {
    const vsync::PersonDevice* d = local->Device(id);
    // Names come from this device's own set; a device it has not heard of is shown by its id in
    // hex.
    check.devices.push_back({d != nullptr ? d->name : base::Hex(id), self && *self == id, at});
  }
  // Parts stored at the same time keep the map's order by device id.
  std::stable_sort(
      check.devices.begin(), check.devices.end(),
      [](const DeviceCoverage& a, const DeviceCoverage& b) { return a.stored_at > b.stored_at; });
  return check;
}

}  // namespace tavry::identity
