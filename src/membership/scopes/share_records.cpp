/*
 * Writes the sharing records as JSON objects, with one WriteJson overload for each record type.
 * The audience and candidate overloads hand their lists to Field, whose elements are written by
 * the overloads for the other records, so a key renamed there changes in the nested lists too.
 */
#include "membership/scopes/share_records.h"

namespace tavry::membership {

void WriteJson(base::JsonWriter& w, const ScopeInfo& s) {
  w.BeginObject();
  w.Field("id", s.id).Field("name", s.name).Field("notes", s.notes).Field("members", s.members);
  w.Field("pending", s.pending).Field("mine", s.mine);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const SharePerson& p) {
  w.BeginObject();
  w.Field("scope", p.scope).Field("id", p.id).Field("name", p.name).Field("selfName", p.self_name);
  w.Field("fingerprint", p.fingerprint).Field("role", p.role).Field("since", p.since);
  w.Field("me", p.me).Field("canName", p.can_name);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ShareInvite& i) {
  w.BeginObject();
  w.Field("scope", i.scope).Field("link", i.link).Field("name", i.name).Field("role", i.role);
  w.Field("created", i.created).Field("expires", i.expires).Field("canName", i.can_name);
  w.Field("person", i.person);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ShareAudience& a) {
  w.BeginObject();
  // The scope is written even when there is no share target, as an empty string, so the page can
  // count on the key being there.
  w.Field("scope", a.scope).Field("scopes", a.scopes).Field("people", a.people);
  w.Field("invites", a.invites).Field("inherited", a.inherited);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ShareCandidate& c) {
  w.BeginObject();
  w.Field("scope", c.scope).Field("name", c.name).Field("people", c.people);
  w.EndObject();
}

}  // namespace tavry::membership
