// The organisation document: its people, groups, directory-connector settings, services and vault
// register, kept as one JSON record sealed at the organisation's relay nodes under the key of its
// document generation (realm_doc_seal.h), with an owners-only part sealed inside it.
//
//   doc.Merge(theirs);                         // record by record, the newer UpdatedAt wins
//   int64_t since = doc.ChangedFor(vault_id);  // when the vault's grants last moved
//
// JSON keys are the tags beside each field; "skip" marks a key left out when empty. Fixed 32-byte
// arrays are arrays of 32 numbers and always written; byte strings are Base64; an empty list, map
// or byte string under an unskipped key is written as null. Times are Unix milliseconds; 0 means
// not set. Writers give every record they change an UpdatedAt later than its previous one, so
// that Merge keeps their change.
//
// Thread safety: plain values; callers that rewrite a document at a node serialise that
// themselves.
#ifndef TAVRY_VSYNC_REALM_REALM_DOC_H_
#define TAVRY_VSYNC_REALM_REALM_DOC_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"

namespace tavry::vsync {

struct RealmVaultGrant {
  std::string role;  // "role"
  int64_t at = 0;    // "at": when granted

  friend bool operator==(const RealmVaultGrant&, const RealmVaultGrant&) = default;
};

// One person (or service) of the organisation.
struct RealmPerson {
  std::string invite;   // "invite": the invitation id at the hub; the key in `people`
  std::string member;   // "member", skip: the member id once joined
  std::string name;     // "name"
  std::string role;     // "role": "owner", "admin" or "member"
  PubKey member_key{};  // "memberKey": the member key at the list (Ed25519); zero until known
  PubKey box{};         // "box": the member box public key (X25519)
  PubKey claim_key{};   // "claimKey": the administrator claim public key (Ed25519)
  std::string kind;     // "kind", skip: empty for a person, "service" for a connector
  std::string op;       // "operator", skip: who operates a service
  std::vector<NodeRef> nodes;    // "nodes", skip: where the person syncs
  std::string user;              // "user", skip: the user id in the organisation's space
  std::vector<NodeRef> pending;  // "pending", skip: nodes where a removal is still to be done
  std::string link;              // "link", skip: the invitation link
  std::string email;             // "email", skip
  std::string directory;         // "directory", skip: the directory person bound to
  bool exempt = false;           // "exempt", skip: not governed by the directory connector
  std::map<std::string, RealmVaultGrant> vaults;  // "vaults", skip: grants by vault id
  PubKey invite_box{};       // "inviteBox": the invitation inbox's address at the list
  PubKey invite_seal{};      // "inviteSeal": the invitation's box public key
  int64_t invite_until = 0;  // "inviteUntil", skip
  int64_t added_at = 0;      // "addedAt"
  int64_t removed_at = 0;    // "removedAt", skip: non-zero means removed
  int64_t updated_at = 0;    // "updatedAt"

  bool Removed() const { return removed_at != 0; }
  friend bool operator==(const RealmPerson&, const RealmPerson&) = default;
};

struct RealmGroup {
  std::string id;                   // "id": 32 lower-case hex digits
  std::string name;                 // "name"
  std::vector<std::string> people;  // "people": keys in the document's `people`
  bool deleted = false;             // "deleted", skip
  int64_t updated_at = 0;           // "updatedAt"

  friend bool operator==(const RealmGroup&, const RealmGroup&) = default;
};

// The directory connector's settings.
struct RealmDirectory {
  std::string kind;                           // "kind": "csv" or "nextcloud"
  std::string url;                            // "url", skip
  std::string user;                           // "user", skip
  std::string scope;                          // "scope", skip
  std::map<std::string, std::string> groups;  // "groups", skip: directory to organisation group
  bool removals = false;                      // "removals", skip
  std::string run_by;                         // "runBy", skip: the service person's invite
  int64_t every = 0;                          // "every", skip: minutes
  std::string admissions;                     // "admissions", skip: "automatic", "proposed"
  std::vector<std::string> admit;             // "admit", skip: admitted directory ids
  int64_t hold_people = 0;                    // "holdPeople", skip
  int64_t hold_percent = 0;                   // "holdPercent", skip
  std::string release_hold;                   // "releaseHold", skip: a released hold's digest
  int64_t reviewed = 0;                       // "reviewed", skip
  int64_t updated_at = 0;                     // "updatedAt"

  // Every when above 0, else 15.
  int64_t EveryMinutes() const;
  // Whether `removals` among `people` are held: more than the hold count (HoldPeople, else 5),
  // or, with people, a share above the hold share (HoldPercent, else 10).
  bool Holds(int64_t removals, int64_t people) const;
  // Admissions exactly "automatic", or `id` exactly one of `admit`.
  bool Admits(std::string_view id) const;

  friend bool operator==(const RealmDirectory&, const RealmDirectory&) = default;
};

struct DirectoryPerson {
  std::string id;       // "id"
  std::string login;    // "login", skip
  std::string email;    // "email", skip
  std::string name;     // "name", skip
  bool active = false;  // "active"

  friend bool operator==(const DirectoryPerson&, const DirectoryPerson&) = default;
};

struct DirectoryGroup {
  std::string id;                    // "id"
  std::string name;                  // "name"
  std::vector<std::string> members;  // "members", skip

  friend bool operator==(const DirectoryGroup&, const DirectoryGroup&) = default;
};

struct HeldRemovals {
  std::string digest;               // "digest"
  std::vector<std::string> people;  // "people"
  std::vector<std::string> names;   // "names"
  int64_t at = 0;                   // "at"

  friend bool operator==(const HeldRemovals&, const HeldRemovals&) = default;
};

// The connector's last pass.
struct RealmDirectoryRun {
  std::string connector;                // "connector"
  std::string source;                   // "source"
  std::string address;                  // "address", skip
  std::vector<DirectoryPerson> people;  // "people", skip
  std::vector<DirectoryGroup> groups;   // "groups", skip
  std::string digest;                   // "digest", skip
  int64_t read_at = 0;                  // "readAt", skip
  int64_t last_pass = 0;                // "lastPass", skip
  std::string waiting;                  // "waiting", skip
  std::string error;                    // "error", skip
  int64_t added = 0;                    // "added", skip
  int64_t updated = 0;                  // "updated", skip
  int64_t removed = 0;                  // "removed", skip
  std::optional<HeldRemovals> held;     // "held", skip
  std::vector<std::string> proposed;    // "proposed", skip: ids waiting for admission
  int64_t updated_at = 0;               // "updatedAt"

  friend bool operator==(const RealmDirectoryRun&, const RealmDirectoryRun&) = default;
};

// The state of a service person.
struct RealmService {
  std::string invite;      // "invite"
  std::string job;         // "job"
  std::string version;     // "version", skip
  std::string at_rest;     // "atRest", skip
  bool paused = false;     // "paused", skip
  int64_t last_seen = 0;   // "lastSeen"
  int64_t updated_at = 0;  // "updatedAt"

  friend bool operator==(const RealmService&, const RealmService&) = default;
};

// Under the keys the document gives them, for views that show one record.
void WriteJson(base::JsonWriter& w, const DirectoryPerson& person);
void WriteJson(base::JsonWriter& w, const HeldRemovals& held);
void WriteJson(base::JsonWriter& w, const RealmDirectoryRun& run);
void WriteJson(base::JsonWriter& w, const RealmService& service);

struct RealmDestroyKey {
  Hash32 bucket{};            // "bucket"
  std::vector<uint8_t> pub;   // "pub"
  bool granted = false;       // "granted", skip
  std::vector<uint8_t> cert;  // "cert", skip
  uint32_t gen = 0;           // "gen", skip

  friend bool operator==(const RealmDestroyKey&, const RealmDestroyKey&) = default;
};

struct RealmVaultMember {
  std::string role;      // "role"
  bool invited = false;  // "invited", skip
  bool group = false;    // "group", skip: the place comes from a group

  friend bool operator==(const RealmVaultMember&, const RealmVaultMember&) = default;
};

// One vault of the organisation's register.
struct RealmVaultEntry {
  std::string vault;                               // "vault": vault id
  std::string name;                                // "name"
  int64_t bytes = 0;                               // "bytes", skip
  int64_t measured_at = 0;                         // "measuredAt", skip
  int64_t settled_to = 0;                          // "settledTo", skip
  int64_t settled_at = 0;                          // "settledAt", skip
  NodeRef node;                                    // "node": always written
  std::vector<Hash32> buckets;                     // "buckets", skip
  std::vector<RealmDestroyKey> destroy;            // "destroy", skip
  std::vector<RealmDestroyKey> managers;           // "managers", skip
  std::vector<uint8_t> master;                     // "master", skip: sealed to the owners
  uint16_t master_epoch = 0;                       // "masterEpoch", skip
  uint32_t master_gen = 0;                         // "masterGen", skip
  std::vector<std::string> master_for;             // "masterFor", skip
  std::string master_founder;                      // "masterFounder", skip: founder's person
  std::vector<uint8_t> claim;                      // "claim", skip
  uint32_t claim_gen = 0;                          // "claimGen", skip
  std::map<std::string, RealmVaultMember> people;  // "people", skip
  int64_t removed = 0;                             // "removed", skip
  int64_t deleted = 0;                             // "deleted", skip
  int64_t updated_at = 0;                          // "updatedAt"

  friend bool operator==(const RealmVaultEntry&, const RealmVaultEntry&) = default;
};

struct RealmDoc {
  std::map<std::string, RealmPerson> people;       // "people": by invitation id
  std::vector<NodeRef> nodes;                      // "nodes", skip: the organisation list's nodes
  std::map<std::string, RealmGroup> groups;        // "groups", skip: by group id
  std::optional<RealmDirectory> directory;         // "directory", skip
  std::optional<RealmDirectoryRun> directory_run;  // "directoryRun", skip
  std::map<std::string, RealmService> services;    // "services", skip: by invitation id
  std::map<std::string, RealmVaultEntry> vaults;   // "vaults", skip: by vault id
  std::vector<uint8_t> owners;                     // "owners", skip: the sealed owners' part

  // Takes every record of `other` that this document lacks or holds with a strictly older
  // UpdatedAt (people, directory, directory run, services, vaults, groups whole), and unites the
  // node lists (for an address in both, this document's port stays). `owners` is never touched.
  void Merge(const RealmDoc& other);
  // The latest group update (deleted groups too) or person removal; 0 when none.
  int64_t Changed() const;
  // Changed, and the `at` of every grant on `vault` held by a person who is not removed.
  int64_t ChangedFor(std::string_view vault) const;

  friend bool operator==(const RealmDoc&, const RealmDoc&) = default;
};

struct GrantState {
  uint32_t gen = 0;           // "gen"
  int64_t manager_until = 0;  // "managerUntil"

  friend bool operator==(const GrantState&, const GrantState&) = default;
};

// An owner's keys as the membership service's owners are kept for the owners alone.
struct OwnerKeys {
  PubKey member_key{};  // "memberKey"
  PubKey box{};         // "box"

  friend bool operator==(const OwnerKeys&, const OwnerKeys&) = default;
};

// The owners-only part, keyed by the invitation id of the manager or owner concerned.
struct OwnersPart {
  std::map<std::string, GrantState> granted;                 // "granted", skip
  std::map<std::string, std::vector<NodeRef>> protected_at;  // "protected", skip: "list-protect"
  std::map<std::string, uint32_t> enveloped;                 // "enveloped", skip: envelope gen
  std::vector<NodeRef> retagged;                             // "retagged", skip
  uint32_t retagged_gen = 0;                                 // "retaggedGen", skip
  // "owners", skip: everyone the membership service lists as owner, trusted over a role the
  // document gives
  std::map<std::string, OwnerKeys> owners;

  friend bool operator==(const OwnersPart&, const OwnersPart&) = default;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_DOC_H_
