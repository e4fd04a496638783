// The records the page reads of sharing: a held scope, one member of a scope, one open
// invitation, the audience of a note or folder, and the people of a scope to share with.
//
// Thread safety: plain values.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SHARE_RECORDS_H_
#define TAVRY_MEMBERSHIP_SCOPES_SHARE_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tavry::membership {

struct ScopeInfo {
  std::string id;  // scope hex
  std::string name;
  int64_t notes = 0;    // live entries, attachments included
  int64_t members = 0;  // live members other than this person
  int64_t pending = 0;  // pending invitations
  bool mine = false;    // this person founded the scope
};

struct SharePerson {
  std::string scope, id;
  std::string name;       // vouched
  std::string self_name;  // the member's own
  std::string fingerprint, role;
  int64_t since = 0;
  bool me = false;
  bool can_name = false;
};

struct ShareInvite {
  std::string scope, link, name, role;
  int64_t created = 0, expires = 0;
  bool can_name = false;
  std::string person;
};

struct ShareAudience {
  std::string scope;  // the share target's hex; empty for none
  std::vector<ScopeInfo> scopes;
  std::vector<SharePerson> people;
  std::vector<ShareInvite> invites;
  bool inherited = false;  // carried somewhere for a reason other than "direct"
};

struct ShareCandidate {
  std::string scope, name;
  std::vector<SharePerson> people;
};

void WriteJson(base::JsonWriter& w, const ScopeInfo& s);
void WriteJson(base::JsonWriter& w, const SharePerson& p);
void WriteJson(base::JsonWriter& w, const ShareInvite& i);
void WriteJson(base::JsonWriter& w, const ShareAudience& a);
void WriteJson(base::JsonWriter& w, const ShareCandidate& c);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SHARE_RECORDS_H_
