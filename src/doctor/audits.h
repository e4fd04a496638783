// The two audits that close every vault check: membership statements every device ignores
// because their signature does not verify, and what the document store did with stored or
// arriving chunks it could not use as they were.
//
//   AuditMembership(report, store, ring, member_in);   // member_in may be empty (offline)
//   AuditStore(report, store, path_of, ask_node);      // ask_node may be empty (offline)
//
// Thread safety: as safe as the store; the audits hold no lock of their own.
#ifndef TAVRY_DOCTOR_AUDITS_H_
#define TAVRY_DOCTOR_AUDITS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "doctor/report.h"
#include "vsync/docstore/change_questions.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::doctor {

// This device's member id in a scope; "" when unknown.
using MemberIn = std::function<std::string(const vsync::ScopeID& scope)>;
// The node's answer about a note's held changes, as a text for the user.
using AskNode = std::function<std::string(const std::vector<vsync::HeldChange>& held,
                                          const vsync::NoteID& note)>;
// A note's vault-relative path; "" when unknown.
using PathOf = std::function<std::string(const vsync::NoteID& note)>;

// Appends the store's findings, none repairable: records set aside, changes held, changes evicted
// from the quarantine, changes over 1 MiB, changes too large to send, and chunks refused (those
// refused only for want of a key left out).
void AuditStore(Report& report, vsync::DocStore& store, const PathOf& path_of,
                const AskNode& ask_node);

// Appends the "unverified-membership" findings of the vault's membership document, then of each
// shared folder's whose keys the ring holds. A document that does not load gives none.
void AuditMembership(Report& report, vsync::DocStore& store, const vsync::Keyring& ring,
                     const MemberIn& member_in);

// The findings of one membership document named `name` (localised), sorted by detail. `member`
// is this device's member id in its scope, "" when unknown. None is repairable: signing again a
// statement this device cannot show it made would let a forged revocation or removal stand, even
// one naming this device's member as its signer. Those nobody signed, or this device's member
// claims, say that only their signer can make them stand by making them again.
std::vector<Finding> MembershipFindings(const crdt::Doc& doc, const std::string& name,
                                        const std::string& doc_hex, const std::string& member);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_AUDITS_H_
