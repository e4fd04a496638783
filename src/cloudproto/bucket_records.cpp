/*
 * Ties the members of the bucket service's grant, request and reply structs to the gob field names
 * they travel under, so that the encoder and decoder can walk them. Each table is built on the
 * first call of its `Gob()` and shared by later callers; C++ runs that build once even when
 * threads race to it. The strings are the contract with the other end, since gob matches fields by
 * name: a C++ member may be renamed freely, its string may not.
 */
#include "cloudproto/bucket_records.h"

namespace tavry::cloudproto {

using gob::Bind;

// Also reached through `BlobReq::key_grant`, an optional BucketGrant bound below, so a change to
// these fields changes that request too.
const gob::Record<BucketGrant>& BucketGrant::Gob() {
  static const gob::Record<BucketGrant> record(
      "BucketGrant", "cloudproto.BucketGrant", Bind("Pub", &BucketGrant::pub),
      Bind("Caps", &BucketGrant::caps), Bind("Replaces", &BucketGrant::replaces),
      Bind("Fixed", &BucketGrant::fixed));
  return record;
}

// `Describe` in message.cpp picks this record by the name "BlobReq" and looks up "Kind", "Keys"
// and "Chunks" by string. A list it cannot find counts as 0 items, so a string renamed here alone
// would quietly spoil the error text.
const gob::Record<BlobReq>& BlobReq::Gob() {
  static const gob::Record<BlobReq> record(
      "BlobReq", "cloudproto.BlobReq", Bind("Kind", &BlobReq::kind),
      Bind("Rendezvous", &BlobReq::rendezvous), Bind("Group", &BlobReq::group),
      Bind("NoPoke", &BlobReq::no_poke), Bind("Tombstone", &BlobReq::tombstone),
      Bind("Proof", &BlobReq::proof), Bind("BucketAdmin", &BlobReq::bucket_admin),
      Bind("AdminPub", &BlobReq::admin_pub), Bind("AdminProof", &BlobReq::admin_proof),
      Bind("PrevAdminProof", &BlobReq::prev_admin_proof), Bind("KeyPub", &BlobReq::key_pub),
      Bind("KeyProof", &BlobReq::key_proof), Bind("KeyGrant", &BlobReq::key_grant),
      Bind("Notice", &BlobReq::notice), Bind("Device", &BlobReq::device),
      Bind("DevicePub", &BlobReq::device_pub), Bind("DeviceSig", &BlobReq::device_sig),
      Bind("List", &BlobReq::list), Bind("Subject", &BlobReq::subject),
      Bind("Signer", &BlobReq::signer), Bind("ListProof", &BlobReq::list_proof),
      Bind("Tag", &BlobReq::tag), Bind("ManagerCert", &BlobReq::manager_cert),
      Bind("ManagerUntil", &BlobReq::manager_until), Bind("ListDoc", &BlobReq::list_doc),
      Bind("ListDocRev", &BlobReq::list_doc_rev), Bind("Grant", &BlobReq::grant),
      Bind("ListRecord", &BlobReq::list_record), Bind("Delivery", &BlobReq::delivery),
      Bind("Taken", &BlobReq::taken), Bind("BoxUntil", &BlobReq::box_until),
      Bind("Dest", &BlobReq::dest), Bind("DestAdminPub", &BlobReq::dest_admin_pub),
      Bind("DestProof", &BlobReq::dest_proof), Bind("Why", &BlobReq::why),
      Bind("Note", &BlobReq::note), Bind("Key", &BlobReq::key), Bind("Chunk", &BlobReq::chunk),
      Bind("Keys", &BlobReq::keys), Bind("Chunks", &BlobReq::chunks),
      Bind("ExpiresAt", &BlobReq::expires_at), Bind("Offset", &BlobReq::offset),
      Bind("Size", &BlobReq::size));
  return record;
}

// `Describe` halves the item count of "Manifest", as a map's keys and values are separate items
// there: 6 items are reported as 3 notes. The strings "BlobResp", "Chunks" and "Manifest" must
// stay in step with it.
const gob::Record<BlobResp>& BlobResp::Gob() {
  static const gob::Record<BlobResp> record(
      "BlobResp", "cloudproto.BlobResp", Bind("Notes", &BlobResp::notes),
      Bind("Keys", &BlobResp::keys), Bind("Chunk", &BlobResp::chunk),
      Bind("Chunks", &BlobResp::chunks), Bind("Err", &BlobResp::err),
      Bind("Nonce", &BlobResp::nonce), Bind("ListMembers", &BlobResp::list_members),
      Bind("ListManagers", &BlobResp::list_managers), Bind("ListTags", &BlobResp::list_tags),
      Bind("ListDoc", &BlobResp::list_doc), Bind("ListDocRev", &BlobResp::list_doc_rev),
      Bind("ListGrant", &BlobResp::list_grant), Bind("ListInbox", &BlobResp::list_inbox),
      Bind("ListChain", &BlobResp::list_chain), Bind("Bytes", &BlobResp::bytes),
      Bind("Deleted", &BlobResp::deleted), Bind("Notice", &BlobResp::notice),
      Bind("Ceiling", &BlobResp::ceiling), Bind("Full", &BlobResp::full),
      Bind("Manifest", &BlobResp::manifest), Bind("Digest", &BlobResp::digest),
      Bind("Heads", &BlobResp::heads), Bind("Large", &BlobResp::large),
      Bind("Size", &BlobResp::size));
  return record;
}

}  // namespace tavry::cloudproto
