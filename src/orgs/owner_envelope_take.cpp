#include "orgs/owner_envelope_take.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/log.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "orgs/chain_pins.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/verified_chain.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/owner_envelope.h"

namespace tavry::orgs {
namespace {

// The envelope waiting for this owner at the home node; nothing when none waits or it does not
// open.
base::Result<std::optional<vsync::OwnerEnvelope>> Waiting(const base::Key32& root,
                                                          const vsync::Membership& m) {
  TAVRY_ASSIGN_OR_RETURN(ListLink link, ListLink::Dial(m.home));
  const std::vector<uint8_t> nonce = link.link().Challenge();
  if (nonce.empty()) return std::optional<vsync::OwnerEnvelope>();
  TAVRY_ASSIGN_OR_RETURN(
      cloudproto::BlobResp resp,
      SignedExchange(link, nonce, MemberKeyOf(root, m), m.list, "list-mine", {}));
  if (resp.list_grant.empty()) return std::optional<vsync::OwnerEnvelope>();
  const base::X25519Pair box = vsync::MemberBoxKey(root, m.list);
  base::Result<vsync::OwnerEnvelope> env =
      vsync::OpenOwnerEnvelope(resp.list_grant, box.pub, box.priv);
  if (!env.ok()) return std::optional<vsync::OwnerEnvelope>();
  return std::optional<vsync::OwnerEnvelope>(*std::move(env));
}

// Whether the home chain, verified from this device's pin, bears the envelope out.
base::Result<bool> BorneOut(const vsync::Membership& m, const vsync::PubKey& realm,
                            const vsync::OwnerEnvelope& env) {
  if (m.chain) RememberPin(realm, *m.chain);
  const std::optional<vsync::RealmChainPin> pin = PinOf(realm);
  TAVRY_ASSIGN_OR_RETURN(VerifiedRead read,
                         VerifiedChain(m.home, pin ? pin->gen : 0, pin ? &*pin : nullptr, realm));
  RememberPin(realm, vsync::PinOf(read.chain));
  const std::vector<vsync::RealmLink>& links = read.chain.links;
  return env.gen < links.size() && env.MatchesLink(links[env.gen]);
}

// This owner's entry of `org`; null when the set holds none.
const vsync::RealmEntry* EntryOf(const vsync::PersonSet& set, const std::string& org) {
  auto held = std::find_if(set.realms.begin(), set.realms.end(),
                           [&](const vsync::RealmEntry& e) { return e.org == org; });
  return held == set.realms.end() ? nullptr : &*held;
}

// The entry with the envelope's generation taken, when it is to be taken.
std::optional<vsync::RealmEntry> Taken(const vsync::RealmEntry* held, const vsync::Membership& m,
                                       const vsync::OwnerEnvelope& env) {
  vsync::RealmEntry e;
  if (held != nullptr) {
    e = *held;
    const bool later = e.gen < env.gen;
    const bool rival = e.gen == env.gen && env.gen > 0 && e.seed != env.seed;
    if (!later && !rival) return std::nullopt;
  } else {
    e.hub = m.hub;
    e.org = m.org;
    e.created_at = reconcile::StampAfter(0);
    e.home = m.home;
  }
  e.gen_at = reconcile::StampAfter(e.gen_at);
  e.seed = env.seed;
  e.gen = env.gen;
  e.names = env.names;
  if (env.gen > 0) e.root = env.root;
  e.prev_seed = base::Key32();
  e.prev_gen = 0;
  return e;
}

}  // namespace

base::Result<void> TakeOwnerEnvelope(reconcile::PersonContext& person, const std::string& dir,
                                     const base::Key32& root, const vsync::Membership& membership) {
  if (membership.role != "owner" || membership.realm_pub.size() != 32) return base::Ok();
  vsync::PubKey realm;
  std::copy(membership.realm_pub.begin(), membership.realm_pub.end(), realm.begin());
  TAVRY_ASSIGN_OR_RETURN(std::optional<vsync::OwnerEnvelope> env, Waiting(root, membership));
  if (!env) return base::Ok();
  // The envelope stays at the node once taken: most upkeeps find its generation held already and
  // need no chain read.
  TAVRY_ASSIGN_OR_RETURN(auto held, identity::PeekPersonSetLocked(person, dir));
  if (!Taken(EntryOf(*held, membership.org), membership, *env)) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(bool borne_out, BorneOut(membership, realm, *env));
  if (!borne_out) return base::Error::New(kEnvelopeNotBorneOut);
  auto take = [&](vsync::PersonSet& set) {
    const vsync::RealmEntry* entry = EntryOf(set, membership.org);
    std::optional<vsync::RealmEntry> taken = Taken(entry, membership, *env);
    if (!taken) return false;
    if (entry == nullptr) {
      set.realms.push_back(*std::move(taken));
      return true;
    }
    return set.PutRealm(*taken);
  };
  TAVRY_ASSIGN_OR_RETURN(identity::UpdatedSet updated,
                         identity::UpdatePersonSet(person, dir, take));
  if (updated.saved) {
    identity::PublishPersonEverywhere(person, dir);
    base::Logf("[sync] realm: {}'s plan handed this owner generation {}", membership.owner_name,
               env->gen);
  }
  return base::Ok();
}

}  // namespace tavry::orgs
