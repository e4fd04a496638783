#include "devnode/org_lists.h"

#include <algorithm>
#include <string>

#include "base/sha256.h"
#include "vsync/realm/realm_link.h"

namespace tavry::devnode {

namespace {

constexpr size_t kRecordOverhead = 8;

base::Error Refuse(const std::string& why) { return base::Error::New("devnode: " + why); }

std::string_view Text(const gob::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

base::Result<vsync::RealmRecord> RecordOf(const gob::Bytes& json) {
  base::Result<vsync::RealmRecord> record = vsync::DecodeRealmRecord(Text(json));
  if (!record.ok()) return Refuse("not a chain record: " + record.error().Text());
  return record;
}

base::Result<void> FitsItem(const gob::Bytes& bytes, std::string_view what) {
  if (bytes.size() <= kMaxListItem) return base::Ok();
  return Refuse(std::string(what) + " of " + std::to_string(bytes.size()) + " bytes is past the " +
                std::to_string(kMaxListItem) + " this node takes");
}

}  // namespace

base::Result<std::unique_ptr<OrgLists>> OrgLists::Open(const std::string& data) {
  ListStore store(data);
  TAVRY_ASSIGN_OR_RETURN(auto stored, store.Load());
  std::unique_ptr<OrgLists> lists(new OrgLists(std::move(store)));
  for (auto& [id, held] : stored) {
    List& list = lists->lists_[id];
    std::vector<gob::Bytes> records = std::move(held.chain);
    list.held = std::move(held);
    for (gob::Bytes& json : records) {
      base::Result<vsync::RealmRecord> record = RecordOf(json);
      if (!record.ok() || !vsync::ExtendRealmChain(list.chain, *record).ok()) break;
      list.chain_bytes += json.size() + kRecordOverhead;
      list.held.chain.push_back(std::move(json));
    }
    if (!list.chain.links.empty()) lists->realms_[list.chain.links[0].realm] = id;
  }
  return lists;
}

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
  const List* list = FindLocked(id);
  return list == nullptr ? std::vector<gob::Bytes>{} : list->held.chain;
}

ListKey OrgLists::Root(const ListKey& list) const {
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  if (found == lists_.end() || found->second.chain.links.empty()) return list;
  return found->second.chain.Head().root;
}

base::Result<void> OrgLists::PutRecord(const ListKey& list, const gob::Bytes& json) {
  TAVRY_ASSIGN_OR_RETURN(vsync::RealmRecord record, RecordOf(json));
  base::Result<vsync::RealmLink> link = vsync::DecodeRealmLink(record.link);
  if (!link.ok()) return Refuse("not a chain record: " + link.error().Text());
  if (link->list != list) return Refuse("the record is of another list");
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  List empty;
  List& into = found == lists_.end() ? empty : found->second;
  const size_t kept = into.held.chain.size();
  if (link->gen < kept) {
    base::Result<vsync::RealmRecord> held = RecordOf(into.held.chain[link->gen]);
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
  if (into.chain_bytes + json.size() + kRecordOverhead > kMaxChainBytes) {
    return Refuse("the chain would pass the " + std::to_string(kMaxChainBytes) +
                  " bytes one answer carries");
  }
  if (base::Result<void> extended = vsync::ExtendRealmChain(into.chain, record); !extended.ok()) {
    return Refuse(extended.error().Text());
  }
  if (base::Result<void> saved = store_.SaveRecord(list, link->gen, json); !saved.ok()) {
    into.chain.links.pop_back();
    into.chain.sets.pop_back();
    return saved;
  }
  into.held.chain.push_back(json);
  into.chain_bytes += json.size() + kRecordOverhead;
  if (link->gen == 0) realms_[link->realm] = list;
  if (found == lists_.end()) lists_[list] = std::move(empty);
  return base::Ok();
}

base::Result<void> OrgLists::Deliver(const ListKey& list, const ListKey& address,
                                     const gob::Bytes& item) {
  TAVRY_RETURN_IF_ERROR(FitsItem(item, "an item"));
  const ListKey digest = base::Sha256Of(item);
  std::lock_guard lock(mu_);
  std::map<ListKey, gob::Bytes>* inbox = nullptr;
  if (auto found = lists_.find(list); found != lists_.end()) {
    auto box = found->second.held.inboxes.find(address);
    if (box != found->second.held.inboxes.end()) inbox = &box->second;
  }
  if (inbox != nullptr && inbox->contains(digest)) return base::Ok();
  if (inbox != nullptr && inbox->size() >= kMaxInboxItems) return Refuse(kInboxFullText);
  TAVRY_RETURN_IF_ERROR(store_.SaveItem(list, address, digest, item));
  lists_[list].held.inboxes[address][digest] = item;
  return base::Ok();
}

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
    if (!box->second.contains(digest)) continue;
    TAVRY_RETURN_IF_ERROR(store_.RemoveItem(list, address, digest));
    box->second.erase(digest);
  }
  if (box->second.empty()) inboxes.erase(box);
  return base::Ok();
}

base::Result<void> OrgLists::Grant(const ListKey& list, const ListKey& subject,
                                   const gob::Bytes& envelope) {
  return Leave(list, subject, envelope, "an envelope", &ListStore::SaveGrant, &StoredList::grants);
}

base::Result<void> OrgLists::Retag(const ListKey& list, const ListKey& subject,
                                   const gob::Bytes& tag) {
  return Leave(list, subject, tag, "a tag", &ListStore::SaveTag, &StoredList::tags);
}

base::Result<void> OrgLists::Leave(const ListKey& list, const ListKey& subject,
                                   const gob::Bytes& bytes, std::string_view what, Save save,
                                   std::map<ListKey, gob::Bytes> StoredList::*held) {
  TAVRY_RETURN_IF_ERROR(FitsItem(bytes, what));
  std::lock_guard lock(mu_);
  TAVRY_RETURN_IF_ERROR((store_.*save)(list, subject, bytes));
  (lists_[list].held.*held)[subject] = bytes;
  return base::Ok();
}

std::optional<gob::Bytes> OrgLists::TagOf(const ListKey& list, const ListKey& subject) const {
  std::lock_guard lock(mu_);
  auto found = lists_.find(list);
  if (found == lists_.end()) return std::nullopt;
  auto tag = found->second.held.tags.find(subject);
  if (tag == found->second.held.tags.end()) return std::nullopt;
  return tag->second;
}

}  // namespace tavry::devnode
