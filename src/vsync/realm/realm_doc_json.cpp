// The JSON keys of the organisation document's records.
#include "vsync/realm/internal/realm_doc_json.h"

#include "vsync/realm/internal/node_ref_json.h"
#include "vsync/realm/internal/record_json.h"

namespace tavry::vsync {

// Each Fields overload lists one record's keys, in the order they are written, for a visitor `v`.
// The Either constraint ties an overload to its record type, and WriteRecord passes the record as
// const, so a body must not modify it. A plain call always gives its key; Skip is for keys that
// may be left out when empty.
void Fields(auto& v, Either<RealmVaultGrant> auto& r) {
  v("role", r.role);
  v("at", r.at);
}

void Fields(auto& v, Either<RealmPerson> auto& r) {
  v("invite", r.invite);
  v.Skip("member", r.member);
  v("name", r.name);
  v("role", r.role);
  // The format in realm_doc.h has fixed 32-byte arrays always written, so an unknown key appears
  // as 32 zeros rather than as a missing key.
  v.Skip("memberKey", r.member_key);
  v.Skip("box", r.box);
  v.Skip("claimKey", r.claim_key);
  v.Skip("kind", r.kind);
  // The field is called `op` because `operator` is a reserved word in C++; the JSON key keeps the
  // full word.
  v.Skip("operator", r.op);
  v.Skip("nodes", r.nodes);
  v.Skip("user", r.user);
  v.Skip("pending", r.pending);
  v.Skip("link", r.link);
  v.Skip("email", r.email);
  v.Skip("directory", r.directory);
  v.Skip("exempt", r.exempt);
  v.Skip("vaults", r.vaults);
  v.Skip("inviteBox", r.invite_box);
  v.Skip("inviteSeal", r.invite_seal);
  v.Skip("inviteUntil", r.invite_until);
  v("addedAt", r.added_at);
  // Left out while 0, which is also the field's default, so a person without this key counts as
  // not removed.
  v.Skip("removedAt", r.removed_at);
  v("updatedAt", r.updated_at);
}

void Fields(auto& v, Either<RealmGroup> auto& r) {
  v("id", r.id);
  v("name", r.name);
  v("people", r.people);
  // A deleted group stays in the document with this flag. Merge adds records the other side lacks,
  // so dropping the record outright would let an older copy bring the group back.
  v.Skip("deleted", r.deleted);
  v("updatedAt", r.updated_at);
}

void Fields(auto& v, Either<RealmDirectory> auto& r) {
  v("kind", r.kind);
  v.Skip("url", r.url);
  v.Skip("user", r.user);
  v.Skip("scope", r.scope);
  v.Skip("groups", r.groups);
  v.Skip("removals", r.removals);
  v.Skip("runBy", r.run_by);
  // A missing value and 0 mean the same for this and the two hold limits: the defaults of 15
  // minutes, 5 people and 10 percent apply.
  v.Skip("every", r.every);
  v.Skip("admissions", r.admissions);
  v.Skip("admit", r.admit);
  v.Skip("holdPeople", r.hold_people);
  v.Skip("holdPercent", r.hold_percent);
  v.Skip("releaseHold", r.release_hold);
  v.Skip("reviewed", r.reviewed);
  v("updatedAt", r.updated_at);
}

void Fields(auto& v, Either<DirectoryPerson> auto& r) {
  v("id", r.id);
  v.Skip("login", r.login);
  v.Skip("email", r.email);
  v.Skip("name", r.name);
  // Written even when false, so an inactive person is stated outright, unlike the flags that are
  // skipped.
  v("active", r.active);
}

void Fields(auto& v, Either<DirectoryGroup> auto& r) {
  v("id", r.id);
  v("name", r.name);
  v.Skip("members", r.members);
}

void Fields(auto& v, Either<HeldRemovals> auto& r) {
  v("digest", r.digest);
  v("people", r.people);
  v("names", r.names);
  v("at", r.at);
}

void Fields(auto& v, Either<RealmDirectoryRun> auto& r) {
  v("connector", r.connector);
  v("source", r.source);
  v.Skip("address", r.address);
  v.Skip("people", r.people);
  v.Skip("groups", r.groups);
  v.Skip("digest", r.digest);
  v.Skip("readAt", r.read_at);
  v.Skip("lastPass", r.last_pass);
  v.Skip("waiting", r.waiting);
  v.Skip("error", r.error);
  v.Skip("added", r.added);
  v.Skip("updated", r.updated);
  v.Skip("removed", r.removed);
  // An absent key stands for no held removals; the optional keeps that apart from a hold with
  // empty lists.
  v.Skip("held", r.held);
  v.Skip("proposed", r.proposed);
  v("updatedAt", r.updated_at);
}

void Fields(auto& v, Either<RealmService> auto& r) {
  v("invite", r.invite);
  v("job", r.job);
  v.Skip("version", r.version);
  v.Skip("atRest", r.at_rest);
  v.Skip("paused", r.paused);
  v("lastSeen", r.last_seen);
  v("updatedAt", r.updated_at);
}

void Fields(auto& v, Either<RealmDestroyKey> auto& r) {
  v("bucket", r.bucket);
  v("pub", r.pub);
  v.Skip("granted", r.granted);
  v.Skip("cert", r.cert);
  v.Skip("gen", r.gen);
}

void Fields(auto& v, Either<RealmVaultMember> auto& r) {
  v("role", r.role);
  v.Skip("invited", r.invited);
  v.Skip("group", r.group);
}

void Fields(auto& v, Either<RealmVaultEntry> auto& r) {
  v("vault", r.vault);
  v("name", r.name);
  v.Skip("bytes", r.bytes);
  v.Skip("measuredAt", r.measured_at);
  v.Skip("settledTo", r.settled_to);
  v.Skip("settledAt", r.settled_at);
  // Not skipped, so a vault without a node still carries the key with a default node reference.
  v("node", r.node);
  v.Skip("buckets", r.buckets);
  v.Skip("destroy", r.destroy);
  v.Skip("managers", r.managers);
  v.Skip("master", r.master);
  v.Skip("masterEpoch", r.master_epoch);
  v.Skip("masterGen", r.master_gen);
  v.Skip("masterFor", r.master_for);
  v.Skip("masterFounder", r.master_founder);
  v.Skip("claim", r.claim);
  v.Skip("claimGen", r.claim_gen);
  v.Skip("people", r.people);
  v.Skip("removed", r.removed);
  v.Skip("deleted", r.deleted);
  v("updatedAt", r.updated_at);
}

void Fields(auto& v, Either<RealmDoc> auto& r) {
  v("people", r.people);
  v.Skip("nodes", r.nodes);
  v.Skip("groups", r.groups);
  v.Skip("directory", r.directory);
  v.Skip("directoryRun", r.directory_run);
  v.Skip("services", r.services);
  v.Skip("vaults", r.vaults);
  // Carried as opaque bytes. The part inside is an OwnersPart with its own JSON text, encoded and
  // decoded by the separate functions at the end.
  v.Skip("owners", r.owners);
}

void Fields(auto& v, Either<GrantState> auto& r) {
  v("gen", r.gen);
  v("managerUntil", r.manager_until);
}

void Fields(auto& v, Either<OwnerKeys> auto& r) {
  v("memberKey", r.member_key);
  v("box", r.box);
}

void Fields(auto& v, Either<OwnersPart> auto& r) {
  v.Skip("granted", r.granted);
  // `protected` is a reserved word in C++, hence the different field name.
  v.Skip("protected", r.protected_at);
  v.Skip("enveloped", r.enveloped);
  v.Skip("retagged", r.retagged);
  v.Skip("retaggedGen", r.retagged_gen);
  v.Skip("owners", r.owners);
}

namespace {

// Writes one complete object but does not finish the writer, so a caller can place the record
// inside a larger JSON value.
template <typename T>
void WriteRecord(base::JsonWriter& w, const T& record) {
  w.BeginObject();
  internal::FieldWriter fields(w);
  // The overload is picked by the record's type at compile time; a record without a Fields
  // overload does not compile.
  Fields(fields, record);
  w.EndObject();
}

}  // namespace

void WriteJson(base::JsonWriter& w, const DirectoryPerson& person) { WriteRecord(w, person); }
void WriteJson(base::JsonWriter& w, const HeldRemovals& held) { WriteRecord(w, held); }
void WriteJson(base::JsonWriter& w, const RealmDirectoryRun& run) { WriteRecord(w, run); }
void WriteJson(base::JsonWriter& w, const RealmService& service) { WriteRecord(w, service); }

namespace internal {
namespace {

template <typename T>
base::Result<std::string> Encode(const T& record) {
  base::JsonWriter w;
  WriteJson(w, record);
  // The outcome of the writing is reported here, as a Result the caller has to check before using
  // the text.
  return w.Finish();
}

template <typename T>
std::optional<T> Decode(std::string_view json) {
  std::optional<Json> obj = ParseObject(json);
  // The default member initialisers give numbers, flags and key arrays a defined value before
  // anything is read.
  T record;
  // The order matters: ReadValue runs only when the text parsed as an object, so an empty optional
  // is never dereferenced. If reading fails, the partly filled record is dropped and the caller
  // gets nothing.
  if (!obj || !ReadValue(*obj, record)) return std::nullopt;
  return record;
}

}  // namespace

base::Result<std::string> EncodeRealmDocJson(const RealmDoc& doc) { return Encode(doc); }
std::optional<RealmDoc> DecodeRealmDocJson(std::string_view json) { return Decode<RealmDoc>(json); }
base::Result<std::string> EncodeOwnersPartJson(const OwnersPart& part) { return Encode(part); }
std::optional<OwnersPart> DecodeOwnersPartJson(std::string_view json) {
  return Decode<OwnersPart>(json);
}

}  // namespace internal
}  // namespace tavry::vsync
