/*
 * Runs the two ends of a scope invitation over one connection. Each end splits the code, puts a
 * deadline on the connection and derives a session key from the code; then the inviter writes the
 * grant and reads the joiner, while the joiner reads the grant, has its callback build the answer
 * and writes it. The two functions must mirror each other's order of reads and writes, or both
 * ends wait until the deadline. What arrives is checked before it is handed on.
 */
#include "vsync/pairing/scope_invite.h"

#include <utility>

#include "base/trim_space.h"
#include "cloudproto/pairing.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"
#include "vsync/pairing/pairing.h"
#include "vsync/pairing/sealed_records.h"

namespace tavry::vsync {

using base::Result;
using gob::Bind;

namespace {

// Not the device pairing's channel: a code handed out for one never opens the other.
constexpr std::string_view kChannel = "tavry/scope-invite/v1";

// An empty slot means the code was not of the pairing form and is the secret as a whole.
struct CodeParts {
  std::string secret, slot;
};

// The pairing form is tried first, since the fallback takes any text that is not blank. A code
// such as " \n" trims to nothing and gives ErrEmptyInviteCode.
Result<CodeParts> PartsOf(std::string_view code) {
  if (std::optional<cloudproto::PairCode> pair = cloudproto::SplitPairCode(code)) {
    return CodeParts{std::move(pair->secret), std::move(pair->slot)};
  }
  const std::string_view secret = base::TrimSpace(code);
  if (secret.empty()) return ErrEmptyInviteCode;
  return CodeParts{std::string(secret), ""};
}

// Ends the exchange's deadline however the exchange ends; the connection is the caller's.
class DeadlineFor {
 public:
  // Copying is deleted below because a copy's destructor would lift the deadline while the
  // exchange was still running.
  DeadlineFor(base::NetConn& conn, base::Deadline at) : conn_(conn) { conn_.SetDeadline(at); }
  ~DeadlineFor() { conn_.SetDeadline(base::kNoDeadline); }
  DeadlineFor(const DeadlineFor&) = delete;
  DeadlineFor& operator=(const DeadlineFor&) = delete;

 private:
  // Held by reference, so the connection must outlive this object.
  base::NetConn& conn_;
};

// A joiner the inviter may record: its certificate ties the device to the user's key, and the
// user id is the one that key gives, so nobody is recorded under another person's id.
bool Admissible(const ScopeJoiner& j) {
  // The user id is derived from the signing key and compared, then the certificate is checked
  // under that same key. Both steps are needed: the first ties the id to the key, the second ties
  // the key to the device, its two keys and the time.
  if (j.sign_pub.size() != 32 || IsZero(j.user) || j.device_sign.size() != 32) return false;
  if (vident::UserIDFor(j.sign_pub).bytes != j.user) return false;
  return vident::VerifyDeviceCert(j.sign_pub, j.device_sign, j.cert_at, j.device, j.device_box_pub,
                                  j.cert);
}

}  // namespace

// The record is built once, on the first call, and shared afterwards. The quoted strings are the
// names given to the codec, so renaming a C++ member does not change them, whereas editing a
// string does.
const gob::Record<ScopeGrant>& ScopeGrant::Gob() {
  static const gob::Record<ScopeGrant> record(
      "ScopeGrant", "vsync.ScopeGrant", Bind("Scope", &ScopeGrant::scope),
      Bind("Gen", &ScopeGrant::gen), Bind("Keys", &ScopeGrant::keys),
      Bind("Name", &ScopeGrant::name), Bind("Vault", &ScopeGrant::vault),
      Bind("RealmClaim", &ScopeGrant::realm_claim), Bind("Founder", &ScopeGrant::founder),
      Bind("BucketAdmin", &ScopeGrant::bucket_admin),
      Bind("BucketAdminFrom", &ScopeGrant::bucket_admin_from));
  return record;
}

const gob::Record<ScopeJoiner>& ScopeJoiner::Gob() {
  static const gob::Record<ScopeJoiner> record(
      "ScopeJoiner", "vsync.ScopeJoiner", Bind("User", &ScopeJoiner::user),
      Bind("SignPub", &ScopeJoiner::sign_pub), Bind("BoxPub", &ScopeJoiner::box_pub),
      Bind("Device", &ScopeJoiner::device), Bind("DeviceSign", &ScopeJoiner::device_sign),
      Bind("Cert", &ScopeJoiner::cert), Bind("CertAt", &ScopeJoiner::cert_at),
      Bind("Name", &ScopeJoiner::name), Bind("Platform", &ScopeJoiner::platform),
      Bind("DeviceBoxPub", &ScopeJoiner::device_box_pub));
  return record;
}

// The grant goes out before the joiner is read, so the joining end can finish with success
// although this end returns an error.
Result<ScopeJoiner> InviteAccept(base::NetConn& conn, std::string_view code,
                                 const ScopeGrant& grant, base::Deadline deadline) {
  TAVRY_ASSIGN_OR_RETURN(CodeParts parts, PartsOf(code));
  // Set only after the code has been accepted, so an empty code leaves the connection's deadline
  // untouched.
  DeadlineFor limit(conn, deadline);
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key,
                         PakeExchangeOn(conn, kChannel, parts.secret, parts.slot, false));
  TAVRY_RETURN_IF_ERROR(WriteSealedRecord(conn, key, grant));
  TAVRY_ASSIGN_OR_RETURN(ScopeJoiner joiner, ReadSealedRecord<ScopeJoiner>(conn, key));
  if (!Admissible(joiner)) return ErrMalformedScopeGrant;
  return joiner;
}

Result<ScopeGrant> InviteJoin(base::NetConn& conn, std::string_view code, const JoinerFill& fill,
                              base::Deadline deadline) {
  TAVRY_ASSIGN_OR_RETURN(CodeParts parts, PartsOf(code));
  DeadlineFor limit(conn, deadline);
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key,
                         PakeExchangeOn(conn, kChannel, parts.secret, parts.slot, true));
  // Different codes give the two ends different keys, and this is where it shows: the inviter's
  // first sealed frame does not open.
  TAVRY_ASSIGN_OR_RETURN(ScopeGrant grant, ReadSealedRecord<ScopeGrant>(conn, key));
  // A grant with gen 2 and keys for 1 and 2 passes; with a key for 1 only it is refused. The check
  // stands before the callback, which may therefore rely on the current key being there.
  if (IsZero(grant.scope) || !grant.keys.contains(grant.gen)) return ErrMalformedScopeGrant;
  TAVRY_ASSIGN_OR_RETURN(ScopeJoiner joiner, fill(grant));
  // The callback has already run by now, so if this write fails, the caller gets an error in spite
  // of whatever the callback did.
  TAVRY_RETURN_IF_ERROR(WriteSealedRecord(conn, key, joiner));
  return grant;
}

}  // namespace tavry::vsync
