/*
 * Turns this device's stored membership into the keys that manage a plan's people, and with them
 * reads and changes the member lists and the people document held at nodes. RealmManager::Of takes
 * either the realm's own keys (an owner) or a member key and a grant (an admin); later methods
 * tell the two apart by whether realm_ is set. Requests pass through Signed over a nonce got for
 * that request, and documents open and seal with the key DocKey finds for their generation.
 * Removal has two steps: MarkRemoved names the pending nodes and CarryRemovals clears them, and
 * neither writes the document back to the home node.
 */
#include "orgs/realm_manager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/person_cache.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {

namespace cp = tavry::cloudproto;

namespace {

base::Error NotManager() { return base::Error::New(kNotManagerText); }

// A sealed document starts with its generation, big-endian, readable before any key is chosen:
// bytes 0, 7, 0, 3 give 7 << 16 | 3. Fewer than four bytes give 0.
uint32_t GenOf(const std::vector<uint8_t>& sealed) {
  if (sealed.size() < 4) return 0;
  return uint32_t(sealed[0]) << 24 | uint32_t(sealed[1]) << 16 | uint32_t(sealed[2]) << 8 |
         uint32_t(sealed[3]);
}

void AddTo(std::vector<vsync::NodeRef>& list, const vsync::NodeRef& node) {
  list = vsync::AddNode(list, node.addr, node.ws).first;
}

}  // namespace

bool Unknown(const vsync::PubKey& key) {
  return std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; });
}

// Hands out a copy, so a change to it reaches the document only through Put. Nothing is inserted
// for an unknown invitation, so an edit can look somebody up and still answer "unchanged".
vsync::RealmPerson RealmDocument::Person(const std::string& invite) const {
  if (auto found = doc.people.find(invite); found != doc.people.end()) return found->second;
  vsync::RealmPerson person;
  person.invite = invite;
  person.role = "member";
  person.added_at = base::NowUnixMillis();
  return person;
}

void RealmDocument::Put(vsync::RealmPerson person) {
  if (auto held = doc.people.find(person.invite); held != doc.people.end()) {
    // Starting from the later of the two stamps keeps an old copy from taking the record back in
    // time: a copy stamped 1 over a record stamped an hour ahead ends one past the stored stamp.
    person.updated_at = std::max(person.updated_at, held->second.updated_at);
  }
  person.updated_at = reconcile::StampAfter(person.updated_at);
  std::string invite = person.invite;
  doc.people[invite] = std::move(person);
}

base::Result<RealmManager> RealmManager::Of(reconcile::PersonContext& person,
                                            const std::string& dir, std::string_view org) {
  TAVRY_ASSIGN_OR_RETURN(auto set, identity::PeekPersonSetLocked(person, dir));
  std::optional<vsync::Membership> mine = vsync::MembershipOf(set->memberships, org);
  if (!mine || mine->Ended() || mine->credential.empty()) return NotManager();
  RealmManager m;
  m.mine_ = std::move(*mine);
  // Set before the role is looked at, because TakeAdmin replaces hub_ with the grant's and
  // TakeOwner fills an empty home_.
  m.home_ = m.mine_.home;
  m.hub_ = m.mine_.hub;
  // An admin acts at the membership service with its own membership's credential.
  m.cred_ = m.mine_.credential;
  if (m.mine_.role == "admin") {
    TAVRY_RETURN_IF_ERROR(m.TakeAdmin(dir));
  } else if (m.mine_.role == "owner") {
    TAVRY_RETURN_IF_ERROR(m.TakeOwner(*set, org));
  } else {
    return NotManager();
  }
  // Checked only after the role step, since an owner's home may have come from the person set's
  // entry. An admin has no such second source.
  if (m.home_.addr.empty()) {
    return base::Error::New(
        "the plan has no home node yet; it is named the first time the plan syncs");
  }
  return m;
}

base::Result<void> RealmManager::TakeAdmin(const std::string& dir) {
  // The end is exclusive: at exactly manager_until the grant is over. The clock is read once,
  // here; afterwards Signed sends the same limit along with each admin request.
  if (!mine_.grant || base::NowUnixMillis() >= mine_.grant->manager_until) return NotManager();
  std::optional<base::Key32> root = RootSecret(dir);
  if (!root) {
    return base::Error::New("this build keeps no person set, so it cannot pair a device");
  }
  // member_key_ and grant_ are set together and only on success. Signed dereferences both
  // unchecked when there is no realm_.
  member_key_ = MemberKeyOf(*root, mine_);
  grant_ = mine_.grant;
  hub_ = hubaccount::TrimHub(grant_->hub);
  return base::Ok();
}

base::Result<void> RealmManager::TakeOwner(const vsync::PersonSet& set, std::string_view org) {
  auto entry = std::find_if(set.realms.begin(), set.realms.end(),
                            [&](const vsync::RealmEntry& e) { return e.org == org; });
  if (entry == set.realms.end()) return NotManager();
  entry_ = *entry;
  realm_ = entry_.Realm();
  // A zero previous seed means there is no earlier generation, so prev_ stays empty. DocKey takes
  // an empty prev_ on a generation 0 realm as "not rotated yet".
  if (!entry_.prev_seed.IsZero()) prev_ = entry_.Previous();
  if (home_.addr.empty()) home_ = entry_.home;
  // Signed uses realm_'s list key but names mine_.list in the request, so the two must belong to
  // the same list.
  if (realm_->ListID() != mine_.list) {
    return base::Error::New("this device's realm and the membership's list disagree");
  }
  return base::Ok();
}

// Only two generations are kept: a manager holding 3 and 2 that moves to 4 holds 4 and 3. The
// membership, home and entry() stay as they were before the move.
RealmManager RealmManager::MovedTo(const vsync::Realm& next) const {
  RealmManager moved = *this;
  moved.prev_ = realm_;
  moved.realm_ = next;
  return moved;
}

std::optional<vsync::PubKey> RealmManager::RealmPub() const {
  auto of = [](const std::vector<uint8_t>& bytes) -> std::optional<vsync::PubKey> {
    if (bytes.size() != 32) return std::nullopt;
    vsync::PubKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
  };
  if (realm_) return realm_->ID32();
  // The first source that is present decides. A membership key of another length than 32 bytes
  // gives nothing, without a look at the grant.
  if (!mine_.realm_pub.empty()) return of(mine_.realm_pub);
  if (grant_ && !grant_->realm_pub.empty()) return of(grant_->realm_pub);
  return std::nullopt;
}

// The upper 16 bits of a document generation name the realm generation whose keys seal it, so 7 <<
// 16 | 3 is looked for in a realm with gen 7.
std::optional<base::Key32> RealmManager::DocKey(uint32_t gen) const {
  for (const std::optional<vsync::Realm>* keys : {&realm_, &prev_}) {
    if (*keys && (*keys)->gen == gen >> 16) return (*keys)->DocKey(gen);
  }
  // Before the first rotation every document generation is sealed by generation 0's keys.
  if (realm_ && realm_->Generation0() && !prev_) return realm_->DocKey(gen);
  // An admin holds the key of exactly one document generation. Once the document is sealed under
  // another one this gives nothing, and ReadDoc and EditDoc answer kReKeyedText.
  if (grant_ && grant_->gen == gen) return grant_->doc_key;
  return std::nullopt;
}

std::optional<vsync::ListTag> RealmManager::OpenTag(base::ByteSpan sealed) const {
  if (sealed.empty()) return std::nullopt;
  if (realm_) {
    if (auto tag = vsync::OpenListTag(*realm_, sealed); tag.ok()) return *tag;
    // Tags sealed before the last rotation still open with the previous generation's keys.
    if (prev_) {
      if (auto tag = vsync::OpenListTag(*prev_, sealed); tag.ok()) return *tag;
    }
    return std::nullopt;
  }
  if (!grant_) return std::nullopt;
  // An admin's pair is put together from two places: the public half from its membership, the
  // private half from the grant.
  base::X25519Pair pair{mine_.tag_key, grant_->tag_priv};
  if (auto tag = vsync::OpenListTagWith(sealed, pair); tag.ok()) return *tag;
  return std::nullopt;
}

base::Result<cp::BlobResp> RealmManager::ListCall(const vsync::NodeRef& node, std::string_view kind,
                                                  base::ByteSpan subject, const Fill& fill) const {
  // The link lives for this call only and its challenge is spent on one request. ListCallOn serves
  // a caller that keeps a link.
  TAVRY_ASSIGN_OR_RETURN(ListLink link, ListLink::Dial(node));
  const std::vector<uint8_t> nonce = link.link().Challenge();
  if (nonce.empty()) return link.link().NoChallenge();
  return Signed(link, nonce, kind, subject, fill);
}

base::Result<cp::BlobResp> RealmManager::ListCallOn(ListLink& link, std::string_view kind,
                                                    base::ByteSpan subject,
                                                    const Fill& fill) const {
  // Each signed list request spends the challenge it was signed over; the node hands the next.
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp asked, link.Exchange(cp::BlobReq{.kind = "challenge"}));
  if (asked.nonce.empty()) return link.link().NoChallenge();
  return Signed(link, asked.nonce, kind, subject, fill);
}

base::Result<cp::BlobResp> RealmManager::Signed(ListLink& link, base::ByteSpan nonce,
                                                std::string_view kind, base::ByteSpan subject,
                                                const Fill& fill) const {
  if (realm_) {
    return SignedExchange(link, nonce, PairOf(realm_->ListKey()), mine_.list, kind, subject, fill);
  }
  return SignedExchange(link, nonce, *member_key_, mine_.list, kind, subject,
                        [&](cp::BlobReq& req) {
                          // The certificate lets the node accept a member key as a manager's, so
                          // it goes into each admin request before the caller's own fields.
                          req.manager_cert = grant_->manager_cert;
                          req.manager_until = grant_->manager_until;
                          // fill is empty for kinds that carry nothing more, and calling an empty
                          // std::function throws.
                          if (fill) fill(req);
                        });
}

base::Result<std::vector<ListedMember>> RealmManager::ReadList(const vsync::NodeRef& node) const {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, ListCall(node, "list-read", {}));
  return ListedIn(resp);
}

std::vector<ListedMember> RealmManager::ListedIn(const cp::BlobResp& resp) const {
  std::vector<ListedMember> out;
  out.reserve(resp.list_members.size());
  for (size_t i = 0; i < resp.list_members.size(); ++i) {
    const gob::Bytes& key = resp.list_members[i];
    ListedMember member;
    // Copies at most the key's own size: a 2-byte answer leaves 30 zero bytes behind it, and a
    // 40-byte one is cut to 32.
    std::copy_n(key.begin(), std::min(key.size(), member.member_key.size()),
                member.member_key.begin());
    if (i < resp.list_tags.size()) {
      member.tag = OpenTag(resp.list_tags[i]).value_or(vsync::ListTag{});
    }
    out.push_back(std::move(member));
  }
  return out;
}

base::Result<RealmDocument> RealmManager::ReadDoc() const {
  base::Result<cp::BlobResp> resp = ListCall(home_, "list-doc-get", {});
  if (!resp.ok()) return base::Error::Wrap("the plan's people: ", resp.error());
  RealmDocument out;
  out.rev = resp->list_doc_rev;
  // The revision is taken over even when no document is held, so that a first write names the
  // revision the node expects. gen keeps its default of 1.
  if (resp->list_doc.empty()) return out;
  out.gen = GenOf(resp->list_doc);
  std::optional<base::Key32> key = DocKey(out.gen);
  if (!key) return base::Error::New(kReKeyedText);
  TAVRY_ASSIGN_OR_RETURN(out.doc, vsync::OpenRealmDoc(resp->list_doc, *key));
  return out;
}

base::Result<RealmDocument> RealmManager::EditDoc(const Edit& edit,
                                                  std::optional<RealmDocument> read) const {
  for (int writes = 1;; ++writes) {
    base::Result<RealmDocument> fresh = read ? *std::move(read) : ReadDoc();
    // A document passed in serves the first round only; after a refusal the loop has to start from
    // what the node holds now.
    read.reset();
    if (!fresh.ok()) return fresh.error();
    RealmDocument doc = *std::move(fresh);
    if (!edit(doc)) return doc;
    // Looked up after the edit, so the document is sealed under the generation the edit left in
    // it.
    std::optional<base::Key32> key = DocKey(doc.gen);
    if (!key) return base::Error::New(kReKeyedText);
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                           vsync::SealRealmDoc(*key, doc.gen, doc.doc));
    base::Result<cp::BlobResp> wrote = ListCall(home_, "list-doc-put", {}, [&](cp::BlobReq& req) {
      req.list_doc = std::move(sealed);
      // The revision that was read, not a new one: the node compares it to notice another writer.
      req.list_doc_rev = doc.rev;
    });
    if (wrote.ok()) {
      doc.rev = wrote->list_doc_rev;
      return doc;
    }
    // Only a refusal whose text says "moved on" is tried again, so the retry depends on the node's
    // wording. After four such refusals the fifth write may still succeed; a fifth refusal finds
    // writes at 5 and is returned.
    if (wrote.error().Text().find("moved on") == std::string::npos || writes >= kMaxDocWrites) {
      return base::Error::Wrap("writing the plan's people: ", wrote.error());
    }
  }
}

std::vector<vsync::NodeRef> RealmManager::EveryNode(
    const vsync::RealmDoc& doc,
    std::initializer_list<const std::vector<vsync::NodeRef>*> lists) const {
  std::vector<vsync::NodeRef> out;
  // Home goes in first, then the document's nodes, then the lists: for an address given twice the
  // earlier source's port is kept.
  AddTo(out, home_);
  for (const vsync::NodeRef& node : doc.nodes) AddTo(out, node);
  for (const std::vector<vsync::NodeRef>* list : lists) {
    for (const vsync::NodeRef& node : *list) AddTo(out, node);
  }
  return out;
}

vsync::RealmPerson RealmManager::MarkRemoved(RealmDocument& doc, vsync::RealmPerson person) const {
  if (person.removed_at == 0) person.removed_at = base::NowUnixMillis();
  // The person's nodes join the document's own, so EveryNode covers them for other people too.
  // This changes doc even before the caller stores the returned record.
  for (const vsync::NodeRef& node : person.nodes) AddTo(doc.doc.nodes, node);
  if (!Unknown(person.member_key)) {
    // Earlier pending nodes are merged in, so marking somebody again loses none. Without a member
    // key there is nothing to take off a list, and pending stays as it came.
    person.pending = EveryNode(doc.doc, {&person.nodes, &person.pending});
  }
  return person;
}

bool RealmManager::CarryRemovals(RealmDocument& doc) const {
  // Changed records are gathered here and stored after the loop, so the map is not written while
  // it is being walked.
  std::vector<vsync::RealmPerson> changed;
  for (const auto& [invite, person] : doc.doc.people) {
    if (!person.Removed() || person.pending.empty() || Unknown(person.member_key)) continue;
    std::vector<vsync::NodeRef> kept;
    for (const vsync::NodeRef& node : person.pending) {
      base::Result<cp::BlobResp> removed = ListCall(node, "list-remove", person.member_key);
      if (removed.ok()) continue;
      base::Logf("[sync] realm: taking {} off the plan's list at {} (will try again): {}",
                 person.name.empty() ? "somebody" : person.name, node.addr, removed.error().Text());
      kept.push_back(node);
    }
    // kept is a subset of pending, so equal sizes mean that no node let go and the record needs no
    // new stamp. With two pending and one refusal, 1 differs from 2 and the shorter list is
    // stored.
    if (kept.size() == person.pending.size()) continue;
    vsync::RealmPerson next = person;
    next.pending = std::move(kept);
    changed.push_back(std::move(next));
  }
  for (vsync::RealmPerson& person : changed) doc.Put(std::move(person));
  return !changed.empty();
}

}  // namespace tavry::orgs
