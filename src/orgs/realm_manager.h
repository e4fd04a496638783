// Who acts for an organisation on this device, and with which keys: its owner (holding the
// organisation's keys) or an admin (holding a member key and the grant an owner handed it). A
// manager is a snapshot of the person set, built afresh for each operation and never stored;
// copies share nothing that changes.
//
//   TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
//   TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m.EditDoc([&](RealmDocument& d) { ...; return true;
//   }));
//
// Every list operation reaches a node through ListCall: a connection of its own, a challenge and
// one signed exchange. The people document is changed only by EditDoc, an optimistic
// read-modify-write against the home node's revision: an edit decides only from the document it
// is given, may run several times, and nothing is written when it answers "unchanged".
//
// Thread safety: a manager is a plain value; it holds no lock and starts no task.
#ifndef TAVRY_ORGS_REALM_MANAGER_H_
#define TAVRY_ORGS_REALM_MANAGER_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "orgs/list_call.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_records.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kNotManagerText[] = "only the plan's owner or an admin manages its people";
inline constexpr char kReKeyedText[] =
    "the plan's people were re-keyed; an owner's device hands this device the new key at its "
    "next refresh";
inline constexpr int kMaxDocWrites = 5;

// One entry of the list at a node.
struct ListedMember {
  vsync::PubKey member_key{};  // zero-filled when the node gave fewer bytes
  vsync::ListTag tag;          // empty when missing or when it does not open
};

// The people document as the home node holds it.
struct RealmDocument {
  vsync::RealmDoc doc;
  uint64_t rev = 0;  // the node's revision
  uint32_t gen = 1;  // the document generation it is sealed under

  // The record of `invite`, or a new "member" added now, not stored.
  vsync::RealmPerson Person(const std::string& invite) const;
  // Stores `person` under its invitation with a stamp past both its own and the stored one.
  void Put(vsync::RealmPerson person);
};

class RealmManager {
 public:
  using Fill = ListFill;
  // Changes the document in place; answers whether it changed it.
  using Edit = std::function<bool(RealmDocument&)>;

  // The manager of organisation `org` for the person of `dir`: kNotManagerText for anyone but a
  // current owner or an admin whose grant still runs.
  static base::Result<RealmManager> Of(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org);

  const vsync::Membership& mine() const { return mine_; }
  const vsync::PubKey& list() const { return mine_.list; }
  const vsync::NodeRef& home() const { return home_; }
  const std::string& hub() const { return hub_; }
  const std::string& cred() const { return cred_; }
  // The organisation's keys now and one generation before; an owner's only.
  const std::optional<vsync::Realm>& realm() const { return realm_; }
  const std::optional<vsync::Realm>& prev() const { return prev_; }
  bool owner() const { return realm_.has_value(); }
  // The person set's entry of the organisation; an owner's only, empty for an admin.
  const vsync::RealmEntry& entry() const { return entry_; }
  // This owner's manager once the organisation is at `next`: it signs with `next`'s list key,
  // which the nodes take once `next` is in the chain, and keeps the current keys as the previous
  // generation's, so that what is still sealed under them opens. REQUIRES: `owner()`.
  RealmManager MovedTo(const vsync::Realm& next) const;

  // The organisation key; nothing when this manager does not know it.
  std::optional<vsync::PubKey> RealmPub() const;
  // The key of document generation `gen`, when this manager holds it.
  std::optional<base::Key32> DocKey(uint32_t gen) const;
  // The tag in `sealed`; nothing when it does not open with the keys held.
  std::optional<vsync::ListTag> OpenTag(base::ByteSpan sealed) const;

  // One signed list request of `kind` about `subject` at `node`, `fill` setting what the kind
  // carries; the node's refusal as an error of exactly its text.
  base::Result<cloudproto::BlobResp> ListCall(const vsync::NodeRef& node, std::string_view kind,
                                              base::ByteSpan subject, const Fill& fill = {}) const;
  // The same on `link`, after asking it for a fresh challenge: for several requests to one node
  // on one connection. The link's NoChallenge for a node that gives none.
  base::Result<cloudproto::BlobResp> ListCallOn(ListLink& link, std::string_view kind,
                                                base::ByteSpan subject,
                                                const Fill& fill = {}) const;
  // The members at `node` in its order, each with its tag opened.
  base::Result<std::vector<ListedMember>> ReadList(const vsync::NodeRef& node) const;
  // The members a node's "list-read" answer names, in its order: a key given short is
  // zero-filled, a member given without a tag gets an empty one.
  std::vector<ListedMember> ListedIn(const cloudproto::BlobResp& resp) const;
  // The people document at the home node; an empty one at generation 1 when none is held.
  base::Result<RealmDocument> ReadDoc() const;
  // Reads, edits and writes the document, again from a fresh read when another writer moved it
  // on, at most kMaxDocWrites writes in all. The document as last read and edited. Given `read`,
  // a document this manager read just now, the first edit starts from it instead of a read.
  base::Result<RealmDocument> EditDoc(const Edit& edit,
                                      std::optional<RealmDocument> read = std::nullopt) const;

  // The home node, the document's nodes and those of `lists`, each address once (the first
  // port seen), sorted by address.
  std::vector<vsync::NodeRef> EveryNode(
      const vsync::RealmDoc& doc,
      std::initializer_list<const std::vector<vsync::NodeRef>*> lists) const;
  // `person` marked removed (its first removal time kept), with every node that carries the
  // list pending for its member key; the caller stores it.
  vsync::RealmPerson MarkRemoved(RealmDocument& doc, vsync::RealmPerson person) const;
  // Takes removed people's member keys off the nodes still pending; a node that refuses stays
  // pending. Whether any record was stored.
  bool CarryRemovals(RealmDocument& doc) const;

 private:
  RealmManager() = default;
  base::Result<void> TakeOwner(const vsync::PersonSet& set, std::string_view org);
  base::Result<void> TakeAdmin(const std::string& dir);
  // One request on `link` signed over `nonce` by the list key (an owner) or the member key with
  // the manager certificate (an admin).
  base::Result<cloudproto::BlobResp> Signed(ListLink& link, base::ByteSpan nonce,
                                            std::string_view kind, base::ByteSpan subject,
                                            const Fill& fill) const;

  vsync::Membership mine_;
  vsync::NodeRef home_;
  std::string hub_;
  std::string cred_;
  std::optional<vsync::Realm> realm_;
  std::optional<vsync::Realm> prev_;
  vsync::RealmEntry entry_;
  std::optional<base::Ed25519Pair> member_key_;
  std::optional<vsync::RealmGrant> grant_;
};

// Whether the key is all zero bytes: not known yet.
bool Unknown(const vsync::PubKey& key);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_MANAGER_H_
