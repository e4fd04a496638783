// A membership document as rights read it: the scope manifest's members (removals checked) and
// devices (revocations checked), its header, and the rule records beside them, gathered into one
// rights::Membership keyed by the document's heads.
//
//   rights::Membership m = ReadMembership(doc);
//   auto table = cache.Get(m, pinned_founder);   // rules_cache.h
//
// Nothing is trusted here: the rule table checks every signature and certificate.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_MEMBERSHIP_MANIFEST_READ_H_
#define TAVRY_MEMBERSHIP_MANIFEST_READ_H_

#include <string>

#include "crdt/doc.h"
#include "membership/rights/records.h"

namespace tavry::membership {

rights::Membership ReadMembership(const crdt::Doc& doc);

// The document's heads as hex, sorted and joined by ",": the key of the rules cache.
std::string HeadsKey(const crdt::Doc& doc);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_MANIFEST_READ_H_
