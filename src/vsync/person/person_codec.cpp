// The person set's encoding: record "PersonSet" of the typed-record codec, every nested record
// under its own name with its fields in order. Fields are matched by name, so a set of a newer
// build (more fields) still decodes and is then refused by its version.
#include <fmt/format.h>

#include <string>

#include "vsync/person/internal/person_set_internal.h"
#include "vsync/person/person_set.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_grant.h"

namespace tavry::vsync {
namespace {

using gob::Bind;

// This table can be complete ahead of the Wire specialisations because none of its fields is a
// record from the list below. The string is the name on the wire and the member pointer is where
// the value lives, so "Time" fills time_cost. Renaming a member is harmless; changing a string
// cuts off sets already written.
const gob::Record<ArgonParams>& ArgonParamsTable() {
  // Built on the first call, once even with several threads, and shared by every later call, so
  // tables that refer to each other do not depend on start-up order.
  static const gob::Record<ArgonParams> record(
      "ArgonParams", "vsync.ArgonParams", Bind("Time", &ArgonParams::time_cost),
      Bind("Memory", &ArgonParams::memory_kib), Bind("Threads", &ArgonParams::threads),
      Bind("KeyLen", &ArgonParams::key_len));
  return record;
}
// Declared here and defined after the specialisations because each side needs the other: a Wire
// specialisation takes the address of its table function, and a table that binds a nested record
// needs that record's Wire first. Defining one up here could instantiate the general Wire, after
// which specialising it is ill-formed.
const gob::Record<RecoveryWrap>& RecoveryWrapTable();
const gob::Record<DeviceWrap>& DeviceWrapTable();
const gob::Record<KeyringFile>& KeyringFileTable();
const gob::Record<NodeRef>& NodeRefTable();
const gob::Record<RealmNames>& RealmNamesTable();
const gob::Record<RealmGrant>& RealmGrantTable();
const gob::Record<RealmChainPin>& RealmChainPinTable();
const gob::Record<Membership>& MembershipTable();

}  // namespace
}  // namespace tavry::vsync

namespace tavry::gob {
// From here on, a bound field of one of these types is coded through the type's table. Types with
// a static Gob() member have no entry here. A new nested type without one needs a declaration
// above, a specialisation here and a definition below.
template <>
struct Wire<vsync::ArgonParams> : TableWire<vsync::ArgonParams, &vsync::ArgonParamsTable> {};
template <>
struct Wire<vsync::RecoveryWrap> : TableWire<vsync::RecoveryWrap, &vsync::RecoveryWrapTable> {};
template <>
struct Wire<vsync::DeviceWrap> : TableWire<vsync::DeviceWrap, &vsync::DeviceWrapTable> {};
template <>
struct Wire<vsync::KeyringFile> : TableWire<vsync::KeyringFile, &vsync::KeyringFileTable> {};
template <>
struct Wire<vsync::NodeRef> : TableWire<vsync::NodeRef, &vsync::NodeRefTable> {};
template <>
struct Wire<vsync::RealmNames> : TableWire<vsync::RealmNames, &vsync::RealmNamesTable> {};
template <>
struct Wire<vsync::RealmGrant> : TableWire<vsync::RealmGrant, &vsync::RealmGrantTable> {};
template <>
struct Wire<vsync::RealmChainPin> : TableWire<vsync::RealmChainPin, &vsync::RealmChainPinTable> {};
template <>
struct Wire<vsync::Membership> : TableWire<vsync::Membership, &vsync::MembershipTable> {};
}  // namespace tavry::gob

namespace tavry::vsync {
namespace {

const gob::Record<RecoveryWrap>& RecoveryWrapTable() {
  static const gob::Record<RecoveryWrap> record(
      "RecoveryWrap", "vsync.RecoveryWrap", Bind("Salt", &RecoveryWrap::salt),
      Bind("Params", &RecoveryWrap::params), Bind("Nonce", &RecoveryWrap::nonce),
      Bind("Sealed", &RecoveryWrap::sealed));
  return record;
}

const gob::Record<DeviceWrap>& DeviceWrapTable() {
  static const gob::Record<DeviceWrap> record(
      "DeviceWrap", "vsync.DeviceWrap", Bind("DeviceID", &DeviceWrap::device_id),
      Bind("Pub", &DeviceWrap::pub), Bind("Sealed", &DeviceWrap::sealed));
  return record;
}

// Devices, recovery and home_gen are encoded but stay out of PersonSet::Fingerprint, so sets that
// differ only there share a fingerprint. A field added to this table reaches the fingerprint only
// if WriteVault writes it too.
const gob::Record<KeyringFile>& KeyringFileTable() {
  static const gob::Record<KeyringFile> record(
      "KeyringFile", "vsync.KeyringFile", Bind("Version", &KeyringFile::version),
      Bind("VaultID", &KeyringFile::vault_id), Bind("Devices", &KeyringFile::devices),
      Bind("Recovery", &KeyringFile::recovery), Bind("HomeOnly", &KeyringFile::home_only),
      Bind("HomeGen", &KeyringFile::home_gen), Bind("BucketsBound", &KeyringFile::buckets_bound),
      Bind("BucketAdminFrom", &KeyringFile::bucket_admin_from),
      Bind("LimitedTo", &KeyringFile::limited_to), Bind("RealmClaim", &KeyringFile::realm_claim),
      Bind("KeyGen", &KeyringFile::key_gen), Bind("Retiring", &KeyringFile::retiring),
      Bind("StoreResealed", &KeyringFile::store_resealed));
  return record;
}

const gob::Record<NodeRef>& NodeRefTable() {
  static const gob::Record<NodeRef> record("NodeRef", "vsync.NodeRef", Bind("Addr", &NodeRef::addr),
                                           Bind("WS", &NodeRef::ws));
  return record;
}

const gob::Record<RealmNames>& RealmNamesTable() {
  static const gob::Record<RealmNames> record("RealmNames", "vsync.RealmNames",
                                              Bind("Realm", &RealmNames::realm),
                                              Bind("List", &RealmNames::list));
  return record;
}

// The order of the fields counts as well as their names: the golden test compares whole encodings
// byte for byte, so a new field has to take the same place as in the Go record.
const gob::Record<RealmGrant>& RealmGrantTable() {
  static const gob::Record<RealmGrant> record(
      "RealmGrant", "vsync.RealmGrant", Bind("Kind", &RealmGrant::kind),
      Bind("Gen", &RealmGrant::gen), Bind("DocKey", &RealmGrant::doc_key),
      Bind("TagPriv", &RealmGrant::tag_priv), Bind("ManagerCert", &RealmGrant::manager_cert),
      Bind("ManagerUntil", &RealmGrant::manager_until), Bind("Hub", &RealmGrant::hub),
      Bind("RealmPub", &RealmGrant::realm_pub), Bind("ClaimCert", &RealmGrant::claim_cert),
      Bind("RealmGen", &RealmGrant::realm_gen), Bind("GenKey", &RealmGrant::gen_key),
      Bind("GenCert", &RealmGrant::gen_cert), Bind("ClaimUntil", &RealmGrant::claim_until));
  return record;
}

// Gen, head and signs also go into the fingerprint; tag and owners are carried by the encoding
// alone.
const gob::Record<RealmChainPin>& RealmChainPinTable() {
  static const gob::Record<RealmChainPin> record(
      "RealmChainPin", "vsync.RealmChainPin", Bind("Gen", &RealmChainPin::gen),
      Bind("Head", &RealmChainPin::head), Bind("Signs", &RealmChainPin::signs),
      Bind("Tag", &RealmChainPin::tag), Bind("Owners", &RealmChainPin::owners));
  return record;
}

// Grant and chain are optional nested records. The invite key and its end time are encoded but
// have no line in the fingerprint, so a change to them alone does not make two sets look
// different.
const gob::Record<Membership>& MembershipTable() {
  static const gob::Record<Membership> record(
      "Membership", "vsync.Membership", Bind("Hub", &Membership::hub),
      Bind("Org", &Membership::org), Bind("InviteKey", &Membership::invite_key),
      Bind("InviteUntil", &Membership::invite_until), Bind("List", &Membership::list),
      Bind("Member", &Membership::member), Bind("Credential", &Membership::credential),
      Bind("OwnerName", &Membership::owner_name), Bind("Role", &Membership::role),
      Bind("Invite", &Membership::invite), Bind("TagKey", &Membership::tag_key),
      Bind("RealmPub", &Membership::realm_pub), Bind("Home", &Membership::home),
      Bind("Nodes", &Membership::nodes), Bind("Tagged", &Membership::tagged),
      Bind("TaggedUser", &Membership::tagged_user), Bind("Grant", &Membership::grant),
      Bind("Chain", &Membership::chain), Bind("UpdatedAt", &Membership::updated_at),
      Bind("EndedAt", &Membership::ended_at));
  return record;
}

}  // namespace

// From here on the tables are static members, so code outside this file can reach them, as the
// codec test does with PersonSet::Gob(). The table takes a root of any length; DecodePersonSet is
// what holds it to 32 bytes.
const gob::Record<RootEntry>& RootEntry::Gob() {
  static const gob::Record<RootEntry> record("RootEntry", "vsync.RootEntry",
                                             Bind("Root", &RootEntry::root),
                                             Bind("CreatedAt", &RootEntry::created_at));
  return record;
}

const gob::Record<VaultDevice>& VaultDevice::Gob() {
  static const gob::Record<VaultDevice> record(
      "VaultDevice", "vsync.VaultDevice", Bind("Vault", &VaultDevice::vault),
      Bind("Device", &VaultDevice::device), Bind("Pub", &VaultDevice::pub));
  return record;
}

const gob::Record<PersonDevice>& PersonDevice::Gob() {
  static const gob::Record<PersonDevice> record(
      "PersonDevice", "vsync.PersonDevice", Bind("ID", &PersonDevice::id),
      Bind("BoxPub", &PersonDevice::box_pub), Bind("SignPub", &PersonDevice::sign_pub),
      Bind("Name", &PersonDevice::name), Bind("Platform", &PersonDevice::platform),
      Bind("AddedAt", &PersonDevice::added_at), Bind("UpdatedAt", &PersonDevice::updated_at),
      Bind("RevokedAt", &PersonDevice::revoked_at), Bind("Excluded", &PersonDevice::excluded),
      Bind("InVaults", &PersonDevice::in_vaults));
  return record;
}

const gob::Record<Watch>& Watch::Gob() {
  static const gob::Record<Watch> record("Watch", "vsync.Watch", Bind("ID", &Watch::id),
                                         Bind("Folder", &Watch::folder), Bind("On", &Watch::on),
                                         Bind("UpdatedAt", &Watch::updated_at));
  return record;
}

const gob::Record<ScopeKeysWire>& ScopeKeysWire::Gob() {
  static const gob::Record<ScopeKeysWire> record(
      "ScopeKeysWire", "vsync.ScopeKeysWire", Bind("Scope", &ScopeKeysWire::scope),
      Bind("Gen", &ScopeKeysWire::gen), Bind("Keys", &ScopeKeysWire::keys),
      Bind("Vault", &ScopeKeysWire::vault), Bind("RealmClaim", &ScopeKeysWire::realm_claim),
      Bind("BucketAdmin", &ScopeKeysWire::bucket_admin),
      Bind("BucketAdminFrom", &ScopeKeysWire::bucket_admin_from),
      Bind("Founder", &ScopeKeysWire::founder));
  return record;
}

// Master and PersonalKey are optional, and the encoding has to keep an absent key apart from one
// that is all zeros; the round-trip test checks this.
const gob::Record<VaultEntry>& VaultEntry::Gob() {
  static const gob::Record<VaultEntry> record(
      "VaultEntry", "vsync.VaultEntry", Bind("VaultID", &VaultEntry::vault_id),
      Bind("Node", &VaultEntry::node), Bind("WSPort", &VaultEntry::ws_port),
      Bind("Name", &VaultEntry::name), Bind("PriorNames", &VaultEntry::prior_names),
      Bind("AddedAt", &VaultEntry::added_at), Bind("UpdatedAt", &VaultEntry::updated_at),
      Bind("Keyring", &VaultEntry::keyring), Bind("Master", &VaultEntry::master),
      Bind("Scopes", &VaultEntry::scopes), Bind("ForgottenAt", &VaultEntry::forgotten_at),
      Bind("DeletedAt", &VaultEntry::deleted_at), Bind("DeletedFiles", &VaultEntry::deleted_files),
      Bind("Founder", &VaultEntry::founder), Bind("Watches", &VaultEntry::watches),
      Bind("PersonalKey", &VaultEntry::personal_key));
  return record;
}

// A pending seed or record is encoded even while pending_gen is 0, whereas the fingerprint skips
// all three in that case.
const gob::Record<RealmEntry>& RealmEntry::Gob() {
  static const gob::Record<RealmEntry> record(
      "RealmEntry", "vsync.RealmEntry", Bind("Hub", &RealmEntry::hub),
      Bind("Org", &RealmEntry::org), Bind("Seed", &RealmEntry::seed),
      Bind("CreatedAt", &RealmEntry::created_at), Bind("Home", &RealmEntry::home),
      Bind("Gen", &RealmEntry::gen), Bind("Names", &RealmEntry::names),
      Bind("Root", &RealmEntry::root), Bind("PrevSeed", &RealmEntry::prev_seed),
      Bind("PrevGen", &RealmEntry::prev_gen), Bind("GenAt", &RealmEntry::gen_at),
      Bind("PendingSeed", &RealmEntry::pending_seed), Bind("PendingGen", &RealmEntry::pending_gen),
      Bind("PendingRecord", &RealmEntry::pending_record));
  return record;
}

// An unknown field is skipped without an error, so a change that older builds must not accept
// needs a higher version, together with a raised limit in DecodePersonSet. The version itself has
// no line in the fingerprint.
const gob::Record<PersonSet>& PersonSet::Gob() {
  static const gob::Record<PersonSet> record(
      "PersonSet", "vsync.PersonSet", Bind("Version", &PersonSet::version),
      Bind("Roots", &PersonSet::roots), Bind("Devices", &PersonSet::devices),
      Bind("Vaults", &PersonSet::vaults), Bind("Recovery", &PersonSet::recovery),
      Bind("Phrases", &PersonSet::phrases), Bind("Realms", &PersonSet::realms),
      Bind("Memberships", &PersonSet::memberships));
  return record;
}

// Works on a normalised copy: the caller's lists keep their order, and sets that differ only in
// what Normalize evens out give the same bytes. A codec failure is passed on to the caller.
base::Result<std::vector<uint8_t>> PersonSet::Encode() const {
  PersonSet set = *this;
  internal::Normalize(set);
  TAVRY_ASSIGN_OR_RETURN(std::string body, gob::EncodeRecord(set));
  return std::vector<uint8_t>(body.begin(), body.end());
}

// Callers can tell two kinds of failure apart with base::Is: ErrNewerPersonSet for a version above
// 1, and ErrMalformedPersonSet for the rest. The detail is only in the text.
base::Result<PersonSet> DecodePersonSet(base::ByteSpan bytes) {
  // Comes before any decoding, so an oversized input costs no parsing. The limit itself passes;
  // kMaxPersonSetSize + 1 bytes are refused.
  if (bytes.size() > kMaxPersonSetSize) {
    return base::Error::WrapText(
        fmt::format("{}: {} bytes, above 16 MiB", ErrMalformedPersonSet.Text(), bytes.size()),
        ErrMalformedPersonSet);
  }
  std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  base::Result<PersonSet> decoded = gob::DecodeRecord<PersonSet>(body);
  // The codec's own error survives only as text; base::Is sees ErrMalformedPersonSet, for empty
  // input as for input cut short.
  if (!decoded.ok()) {
    return base::Error::WrapText(
        fmt::format("{}: {}", ErrMalformedPersonSet.Text(), decoded.error().Text()),
        ErrMalformedPersonSet);
  }
  PersonSet set = std::move(*decoded);
  // Has to follow decoding, because the version is itself a field, and comes before the root check
  // so that a newer set is reported as newer even if its roots would fail below. Version 1 passes,
  // version 2 does not.
  if (set.version > 1) {
    return base::Error::WrapText(
        fmt::format("{}: version {}", ErrNewerPersonSet.Text(), set.version), ErrNewerPersonSet);
  }
  // One bad root refuses the whole set; nothing is dropped or repaired. With roots of 32 and 16
  // bytes the first passes and the second ends the call with "a root is 16 bytes".
  for (const RootEntry& r : set.roots) {
    if (r.root.size() != 32) {
      return base::Error::WrapText(
          fmt::format("{}: a root is {} bytes", ErrMalformedPersonSet.Text(), r.root.size()),
          ErrMalformedPersonSet);
    }
  }
  // The writer may not have normalised its lists. Doing it here gives callers one form, so a
  // decoded set can be compared with another normalised one and encodes to the same bytes again.
  internal::Normalize(set);
  return set;
}

}  // namespace tavry::vsync
