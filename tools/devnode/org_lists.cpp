/*
 * Holds the lists in memory behind one mutex, with a store beside them that Open reads back at
 * start. A change is checked, written to the store and only then made in the held data, so a
 * failed write does not leave memory ahead of the store; PutRecord, which must extend the verified
 * chain first, takes that step back on failure. Reads return copies, usable after the lock is
 * gone, and do not create entries for unknown lists. Helpers ending in Locked expect the caller to
 * hold the mutex, while Leave takes it itself; it is not recursive, so the two kinds must not be
 * mixed up.
 */
#include "devnode/org_lists.h"

#include <algorithm>
#include <string>

#include "base/sha256.h"
#include "vsync/realm/realm_link.h"

namespace tavry::devnode {

namespace {

// Added per record both on loading and in PutRecord; the two must agree, or a chain's room would
// change with a restart.
constexpr size_t kRecordOverhead = 8;

base::Error Refuse(const std::string& why) { return base::Error::New("devnode: " + why); }

// The view borrows the bytes and is good only as long as they live.
std::string_view Text(const gob::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

base::Result<vsync::RealmRecord> RecordOf(const gob::Bytes& json) {
  base::Result<vsync::RealmRecord> record = vsync::DecodeRealmRecord(Text(json));
  if (!record.ok()) return Refuse("not a chain record: " + record.error().Text());
  return record;
}

// The limit itself still passes: 65536 bytes are taken, 65537 refused. Empty bytes pass too.
// `what` opens the error sentence, so it carries its article, as in "an item".
base::Result<void> FitsItem(const gob::Bytes& bytes, std::string_view what) {
  if (bytes.size() <= kMaxListItem) return base::Ok();
  return Refuse(std::string(what) + " of " + std::to_string(bytes.size()) + " bytes is past the " +
                std::to_string(kMaxListItem) + " this node takes");
}

}  // namespace

// Needs no lock, since no other thread can reach the object before it is returned.
base::Result<std::unique_ptr<OrgLists>> OrgLists::Open(const std::string& data) {
  ListStore store(data);
  TAVRY_ASSIGN_OR_RETURN(auto stored, store.Load());
  std::unique_ptr<OrgLists> lists(new OrgLists(std::move(store)));
  for (auto& [id, held] : stored) {
    List& list = lists->lists_[id];
    // Taken out before `held` is moved, so that list.held.chain starts empty and gets back only
    // records that verify.
    std::vector<gob::Bytes> records = std::move(held.chain);
    list.held = std::move(held);
    for (gob::Bytes& json : records) {
      base::Result<vsync::RealmRecord> record = RecordOf(json);
      // Later records build on this one, so loading stops here. If the second of three stored
      // records fails, generation 0 alone is held and PutRecord next expects generation 1.
      if (!record.ok() || !vsync::ExtendRealmChain(list.chain, *record).ok()) break;
      list.chain_bytes += json.size() + kRecordOverhead;
      list.held.chain.push_back(std::move(json));
    }
    // Makes the list reachable by its organisation key; only a verified first record may name that
    // key.
    if (!list.chain.links.empty()) lists->realms_[list.chain.links[0].realm] = id;
  }
  return lists;
}

// Tries `id` as a list id first and as an organisation key second, so a list id wins should both
// match. The pointer may be used only while the lock is held.
const OrgLists::List* OrgLists::FindLocked(const ListKey& id) const {
  auto found = lists_.find(id);
  if (found == lists_.end()) {
    auto realm = realms_.find(id);
    if (realm == realms_.end()) return nullptr;
    found = lists_.find(realm->second);
  }
  return found == lists_.end() ? nullptr : &found->second;
}

std::vector<gob::Bytes> OrgLists::Chain(const ListKey& id) const {
  std::lock_guard lock(mu_);
  // Comes before the lookup, so the switch also answers for lists that are not held.
  if (served_chain_) return *served_chain_;
  const List* list = FindLocked(id);
  return list == nullptr ? std::vector<gob::Bytes>{} : list->held.chain;
}

// Looks up by list id only, not by organisation key. A list can be held without a chain, for
// instance after a delivery; it then answers its own id, like an unknown list.
ListKey OrgLists::Root(const ListKey& list) const {
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  if (found == lists_.end() || found->second.chain.links.empty()) return list;
  return found->second.chain.Head().root;
}

// Decoding and the list check need no shared state and run before the lock. Under it, the
// generation decides first (kept, next or too far), then the size limits, then the verification
// against the chain; only a record that passes all of them reaches the store.
base::Result<void> OrgLists::PutRecord(const ListKey& list, const gob::Bytes& json) {
  TAVRY_ASSIGN_OR_RETURN(vsync::RealmRecord record, RecordOf(json));
  base::Result<vsync::RealmLink> link = vsync::DecodeRealmLink(record.link);
  if (!link.ok()) return Refuse("not a chain record: " + link.error().Text());
  if (link->list != list) return Refuse("the record is of another list");
  std::lock_guard lock(mu_);
  if (!refuse_records_.empty()) return Refuse(refuse_records_);
  auto found = lists_.find(list);
  // Stands in for a list not held yet, so that a refused first record leaves no entry in lists_.
  List empty;
  List& into = found == lists_.end() ? empty : found->second;
  // Generations count from 0, so the number kept is also the next one expected. With 3 kept,
  // generation 1 is compared with the held record, 3 may be added and 5 is refused.
  const size_t kept = into.held.chain.size();
  if (link->gen < kept) {
    base::Result<vsync::RealmRecord> held = RecordOf(into.held.chain[link->gen]);
    // Compares decoded records, not their JSON bytes. Coming before the limits, a repeat succeeds
    // even on a full chain.
    if (held.ok() && *held == record) return base::Ok();
    return Refuse(kGenerationKeptText);
  }
  if (link->gen > kept) {
    return Refuse("generation " + std::to_string(link->gen) + " comes after generation " +
                  std::to_string(kept) + ", which this node does not keep");
  }
  if (kept >= kMaxChainRecords) {
    return Refuse("a chain keeps at most " + std::to_string(kMaxChainRecords) + " records");
  }
  // Reaching the limit exactly is allowed. With 8384000 bytes counted, a record of 504 bytes and
  // its 8 make 8384512, which still fits; one of 505 does not.
  if (into.chain_bytes + json.size() + kRecordOverhead > kMaxChainBytes) {
    return Refuse("the chain would pass the " + std::to_string(kMaxChainBytes) +
                  " bytes one answer carries");
  }
  if (base::Result<void> extended = vsync::ExtendRealmChain(into.chain, record); !extended.ok()) {
    return Refuse(extended.error().Text());
  }
  if (base::Result<void> saved = store_.SaveRecord(list, link->gen, json); !saved.ok()) {
    // The extension added one entry to each of these; both go again so that the chain keeps one
    // link per held record and the same record can be put once more.
    into.chain.links.pop_back();
    into.chain.sets.pop_back();
    return saved;
  }
  into.held.chain.push_back(json);
  into.chain_bytes += json.size() + kRecordOverhead;
  if (link->gen == 0) realms_[link->realm] = list;
  // `into` refers to `empty` for a new list, so this move has to come after the last use of
  // `into`.
  if (found == lists_.end()) lists_[list] = std::move(empty);
  return base::Ok();
}

base::Result<void> OrgLists::Deliver(const ListKey& list, const ListKey& address,
                                     const gob::Bytes& item) {
  TAVRY_RETURN_IF_ERROR(FitsItem(item, "an item"));
  const ListKey digest = base::Sha256Of(item);
  std::lock_guard lock(mu_);
  if (!refuse_deliveries_.empty()) return Refuse(refuse_deliveries_);
  // Looked up without operator[], so a refused delivery creates neither list nor inbox.
  std::map<ListKey, gob::Bytes>* inbox = nullptr;
  if (auto found = lists_.find(list); found != lists_.end()) {
    auto box = found->second.held.inboxes.find(address);
    if (box != found->second.held.inboxes.end()) inbox = &box->second;
  }
  // Asked before the count, so that repeating a delivery succeeds even when the inbox is full.
  if (inbox != nullptr && inbox->contains(digest)) return base::Ok();
  if (inbox != nullptr && inbox->size() >= kMaxInboxItems) return Refuse(kInboxFullText);
  TAVRY_RETURN_IF_ERROR(store_.SaveItem(list, address, digest, item));
  lists_[list].held.inboxes[address][digest] = item;
  return base::Ok();
}

// Reading removes nothing; items stay until Take names their digests. An unknown list or address
// gives an empty Inbox.
OrgLists::Inbox OrgLists::Mine(const ListKey& list, const ListKey& address) const {
  std::lock_guard lock(mu_);
  Inbox out;
  auto found = lists_.find(list);
  if (found == lists_.end()) return out;
  const StoredList& held = found->second.held;
  if (auto box = held.inboxes.find(address); box != held.inboxes.end()) {
    out.items.reserve(box->second.size());
    for (const auto& [digest, item] : box->second) out.items.push_back(item);
  }
  if (auto grant = held.grants.find(address); grant != held.grants.end()) out.grant = grant->second;
  return out;
}

base::Result<void> OrgLists::Take(const ListKey& list, const ListKey& address,
                                  const std::vector<gob::Bytes>& digests) {
  if (digests.size() > kMaxTaken) {
    return Refuse("at most " + std::to_string(kMaxTaken) + " items are taken at once");
  }
  // All digests are checked before any item goes, so one of a wrong length refuses the whole call
  // unchanged. The length check also keeps the copy below within the 32 bytes of the key.
  std::vector<ListKey> taking;
  for (const gob::Bytes& digest : digests) {
    if (digest.size() != 32)
      return Refuse("a digest of " + std::to_string(digest.size()) + " bytes");
    ListKey key;
    std::copy(digest.begin(), digest.end(), key.begin());
    taking.push_back(key);
  }
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  if (found == lists_.end()) return base::Ok();
  auto& inboxes = found->second.held.inboxes;
  auto box = inboxes.find(address);
  if (box == inboxes.end()) return base::Ok();
  for (const ListKey& digest : taking) {
    // Covers a digest named twice in one call as well: the first round erased it.
    if (!box->second.contains(digest)) continue;
    TAVRY_RETURN_IF_ERROR(store_.RemoveItem(list, address, digest));
    box->second.erase(digest);
  }
  // Drops the emptied inbox, so that addresses once used do not pile up in the map.
  if (box->second.empty()) inboxes.erase(box);
  return base::Ok();
}

// Only the withdrawal locks here, because Leave locks for itself. The store is asked to remove the
// envelope even when the list is not in memory.
base::Result<void> OrgLists::Grant(const ListKey& list, const ListKey& subject,
                                   const gob::Bytes& envelope) {
  if (envelope.empty()) {
    std::lock_guard lock(mu_);
    TAVRY_RETURN_IF_ERROR(store_.RemoveKeyed(KeyFile::kGrant, list, subject));
    if (auto found = lists_.find(list); found != lists_.end()) {
      found->second.held.grants.erase(subject);
    }
    return base::Ok();
  }
  return Leave(list, subject, envelope, "an envelope", KeyFile::kGrant, &StoredList::grants);
}

// An empty tag is stored as an empty tag; it does not withdraw anything, unlike an empty envelope
// in Grant.
base::Result<void> OrgLists::Retag(const ListKey& list, const ListKey& subject,
                                   const gob::Bytes& tag) {
  return Leave(list, subject, tag, "a tag", KeyFile::kTag, &StoredList::tags);
}

// `file` and `held` must name the same kind of data, kGrant with grants or kTag with tags;
// otherwise memory and store would hold different things.
base::Result<void> OrgLists::Leave(const ListKey& list, const ListKey& subject,
                                   const gob::Bytes& bytes, std::string_view what, KeyFile file,
                                   std::map<ListKey, gob::Bytes> StoredList::*held) {
  TAVRY_RETURN_IF_ERROR(FitsItem(bytes, what));
  std::lock_guard lock(mu_);
  TAVRY_RETURN_IF_ERROR(store_.SaveKeyed(file, list, subject, bytes));
  (lists_[list].held.*held)[subject] = bytes;
  return base::Ok();
}

// Takes a list id only, where FindLocked also takes an organisation key.
const StoredList* OrgLists::HeldLocked(const ListKey& list) const {
  auto found = lists_.find(list);
  return found == lists_.end() ? nullptr : &found->second.held;
}

base::Result<void> OrgLists::Join(const ListKey& list, const ListKey& member,
                                  const gob::Bytes& tag) {
  TAVRY_RETURN_IF_ERROR(FitsItem(tag, "a tag"));
  std::lock_guard lock(mu_);
  // A list not held yet skips these checks: its first tag is already limited to 65536 bytes, far
  // below kMaxTagBytes.
  if (const StoredList* held = HeldLocked(list)) {
    const bool joined = held->tags.contains(member);
    if (!joined && held->tags.size() >= kMaxMembers) {
      return Refuse("a list keeps at most " + std::to_string(kMaxMembers) + " members");
    }
    size_t bytes = tag.size();
    // The member's old tag counts 0 because the new one replaces it. If the others hold 7536000
    // bytes, a new tag of 640 reaches kMaxTagBytes exactly and passes, whatever the old one took.
    for (const auto& [key, kept] : held->tags) bytes += key == member ? 0 : kept.size();
    if (bytes > kMaxTagBytes) return Refuse("the list's tags would not fit one answer");
  }
  TAVRY_RETURN_IF_ERROR(store_.SaveKeyed(KeyFile::kTag, list, member, tag));
  lists_[list].held.tags[member] = tag;
  return base::Ok();
}

OrgLists::Members OrgLists::Read(const ListKey& list) const {
  std::lock_guard lock(mu_);
  Members out;
  const StoredList* held = HeldLocked(list);
  if (held == nullptr) return out;
  out.keys.reserve(held->tags.size());
  out.tags.reserve(held->tags.size());
  // One pass fills both vectors, so a key and its tag share an index.
  for (const auto& [key, tag] : held->tags) {
    out.keys.emplace_back(key.begin(), key.end());
    out.tags.push_back(tag);
  }
  return out;
}

// An empty text ends the refusals. The lock is needed because Remove may read the string on
// another thread at that moment.
void OrgLists::RefuseRemoves(std::string text) {
  std::lock_guard lock(mu_);
  refuse_removes_ = std::move(text);
}

void OrgLists::RefuseRecords(std::string text) {
  std::lock_guard lock(mu_);
  refuse_records_ = std::move(text);
}

void OrgLists::RefuseDeliveries(std::string text) {
  std::lock_guard lock(mu_);
  refuse_deliveries_ = std::move(text);
}

// nullopt brings back the real chains, while an empty vector still counts as set and answers no
// records. Root and PutRecord go on using the kept chain.
void OrgLists::ServeChain(std::optional<std::vector<gob::Bytes>> chain) {
  std::lock_guard lock(mu_);
  served_chain_ = std::move(chain);
}

// Both store removals come before either change in memory. An inbox under the same key stays.
base::Result<void> OrgLists::Remove(const ListKey& list, const ListKey& member) {
  std::lock_guard lock(mu_);
  if (!refuse_removes_.empty()) return Refuse(refuse_removes_);
  TAVRY_RETURN_IF_ERROR(store_.RemoveKeyed(KeyFile::kTag, list, member));
  TAVRY_RETURN_IF_ERROR(store_.RemoveKeyed(KeyFile::kGrant, list, member));
  if (auto found = lists_.find(list); found != lists_.end()) {
    found->second.held.tags.erase(member);
    found->second.held.grants.erase(member);
  }
  return base::Ok();
}

// Copies document and revision under one lock, so they belong together. With none held the
// revision is 0, which is what the first PutDoc must pass.
OrgLists::Doc OrgLists::DocOf(const ListKey& list) const {
  std::lock_guard lock(mu_);
  const StoredList* held = HeldLocked(list);
  return held == nullptr ? Doc{} : Doc{held->doc, held->doc_rev};
}

base::Result<uint64_t> OrgLists::PutDoc(const ListKey& list, uint64_t read,
                                        const gob::Bytes& sealed) {
  if (sealed.empty()) return Refuse("a people document is not empty");
  if (sealed.size() > kMaxDocBytes) {
    return Refuse("a people document of " + std::to_string(sealed.size()) + " bytes is past the " +
                  std::to_string(kMaxDocBytes) + " this node takes");
  }
  // Uses up one pending refusal per call. The exchange loop keeps the counter from passing below 0
  // when several calls race, where a plain decrement could wrap it round. After RefuseDocPuts(2),
  // two puts are refused and the third goes on.
  for (uint64_t left = refuse_doc_puts_.load(); left > 0;) {
    if (refuse_doc_puts_.compare_exchange_weak(left, left - 1)) return Refuse(kDocMovedOnText);
  }
  std::lock_guard lock(mu_);
  const StoredList* held = HeldLocked(list);
  const uint64_t rev = held == nullptr ? 0 : held->doc_rev;
  // Of two writers that both read revision 4, the first stores 5 and the second is refused here,
  // so it cannot overwrite what it has not read.
  if (read != rev) return Refuse(kDocMovedOnText);
  TAVRY_RETURN_IF_ERROR(store_.SaveDoc(list, rev + 1, sealed));
  StoredList& into = lists_[list].held;
  into.doc = sealed;
  into.doc_rev = rev + 1;
  return rev + 1;
}

// A mark is a keyed entry with no bytes in the store and a member of the set in memory; `file` and
// `marks` must belong together. Clearing does not create a list.
base::Result<void> OrgLists::MarkLocked(KeyFile file, const ListKey& list, const ListKey& member,
                                        bool on, std::set<ListKey> StoredList::*marks) {
  if (on) {
    TAVRY_RETURN_IF_ERROR(store_.SaveKeyed(file, list, member, {}));
    (lists_[list].held.*marks).insert(member);
    return base::Ok();
  }
  TAVRY_RETURN_IF_ERROR(store_.RemoveKeyed(file, list, member));
  if (auto found = lists_.find(list); found != lists_.end()) {
    (found->second.held.*marks).erase(member);
  }
  return base::Ok();
}

// Both marks change under one lock, so no reader sees the state between. Ending the protection
// does not bring an earlier unmanager mark back.
base::Result<void> OrgLists::Protect(const ListKey& list, const ListKey& member, bool on) {
  std::lock_guard lock(mu_);
  if (on) {
    TAVRY_RETURN_IF_ERROR(
        MarkLocked(KeyFile::kUnmanager, list, member, false, &StoredList::unmanager));
  }
  return MarkLocked(KeyFile::kProtect, list, member, on, &StoredList::protect);
}

base::Result<void> OrgLists::Unmanager(const ListKey& list, const ListKey& member) {
  std::lock_guard lock(mu_);
  return MarkLocked(KeyFile::kUnmanager, list, member, true, &StoredList::unmanager);
}

bool OrgLists::IsProtected(const ListKey& list, const ListKey& member) const {
  std::lock_guard lock(mu_);
  const StoredList* held = HeldLocked(list);
  return held != nullptr && held->protect.contains(member);
}

bool OrgLists::IsUnmanaged(const ListKey& list, const ListKey& member) const {
  std::lock_guard lock(mu_);
  const StoredList* held = HeldLocked(list);
  return held != nullptr && held->unmanager.contains(member);
}

base::Result<void> OrgLists::OpenBox(const ListKey& list, const ListKey& box, int64_t until) {
  std::lock_guard lock(mu_);
  const StoredList* held = HeldLocked(list);
  // The limit applies to new boxes only; one already open can get another end on a full list.
  // `until` is not compared with the clock.
  if (held != nullptr && !held->boxes.contains(box) && held->boxes.size() >= kMaxBoxes) {
    return Refuse("a list keeps at most " + std::to_string(kMaxBoxes) + " invitation boxes");
  }
  TAVRY_RETURN_IF_ERROR(store_.SaveKeyed(KeyFile::kBox, list, box, ListStore::EndBytes(until)));
  lists_[list].held.boxes[box] = until;
  return base::Ok();
}

// The items go first and the box entry last, so a failed removal leaves the box listed as open in
// memory.
base::Result<void> OrgLists::CloseBox(const ListKey& list, const ListKey& box) {
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  if (found == lists_.end()) return base::Ok();
  StoredList& held = found->second.held;
  if (auto items = held.inboxes.find(box); items != held.inboxes.end()) {
    for (const auto& [digest, item] : items->second) {
      TAVRY_RETURN_IF_ERROR(store_.RemoveItem(list, box, digest));
    }
    held.inboxes.erase(items);
  }
  TAVRY_RETURN_IF_ERROR(store_.RemoveKeyed(KeyFile::kBox, list, box));
  held.boxes.erase(box);
  return base::Ok();
}

// Answers the end as it was stored, even when that time has passed; it is for the caller to
// compare it with the clock.
std::optional<int64_t> OrgLists::BoxUntil(const ListKey& list, const ListKey& box) const {
  std::lock_guard lock(mu_);
  const StoredList* held = HeldLocked(list);
  if (held == nullptr) return std::nullopt;
  auto found = held->boxes.find(box);
  if (found == held->boxes.end()) return std::nullopt;
  return found->second;
}

// nullopt means no tag is held, which differs from a held tag that is empty.
std::optional<gob::Bytes> OrgLists::TagOf(const ListKey& list, const ListKey& subject) const {
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  if (found == lists_.end()) return std::nullopt;
  auto tag = found->second.held.tags.find(subject);
  if (tag == found->second.held.tags.end()) return std::nullopt;
  return tag->second;
}

}  // namespace tavry::devnode
