// Who a note or folder is shared with, from the page: the scopes this device holds and those a
// folder is granted into, the audience of a note or folder, and the people of this person's other
// scopes as candidates to share with; changing who has a note or folder, and ending its shares.
// They never wait for a vault still opening: the page asks again once it is ready.
#include <vector>

#include "membership/scopes/scope_audience.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "sharing/access_changes.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;
using membership::ScopeAudiences;

// What `answer` gives from the vault's audiences, as the page reads it; an empty T when the
// vault has no rights attached.
template <typename T, typename F>
base::Result<Json> Answer(reconcile::Coordinator& c, const F& answer) {
  membership::HomeRights* rights = membership::HomeRights::Of(c);
  if (rights == nullptr) return PageJson(T{});
  const ScopeAudiences audiences(c, rights->Names(), rights->Identity());
  return PageJson(T(answer(audiences)));
}

// Written straight as text: the list is read often and parsing it again would cost more than
// reading it.
base::Result<std::string> ScopesText(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  membership::HomeRights* rights = c == nullptr ? nullptr : membership::HomeRights::Of(*c);
  if (rights == nullptr) return std::string("[]");
  return PageText(ScopeAudiences(*c, rights->Names(), rights->Identity()).Scopes());
}

base::Result<Json> NoteAudienceMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteAtPath(*a.c, a.path));
  return Answer<membership::ShareAudience>(
      *a.c, [&](const ScopeAudiences& s) { return s.NoteAudience(note); });
}

base::Result<Json> FolderAudienceMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  return Answer<membership::ShareAudience>(
      *a.c, [&](const ScopeAudiences& s) { return s.FolderAudience(a.path); });
}

base::Result<Json> FolderScopesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  return Answer<std::vector<membership::ScopeInfo>>(
      *a.c, [&](const ScopeAudiences& s) { return s.FolderScopes(a.path); });
}

using Candidates = std::vector<membership::ShareCandidate>;

base::Result<Json> NoteShareCandidatesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteAtPath(*a.c, a.path));
  return Answer<Candidates>(
      *a.c, [&](const ScopeAudiences& s) { return s.ShareCandidates(s.NoteScopes(note)); });
}

base::Result<Json> FolderShareCandidatesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  return Answer<Candidates>(
      *a.c, [&](const ScopeAudiences& s) { return s.ShareCandidates(s.FolderScopes(a.path)); });
}

// The changes the page sends as argument 3: a list of {"id", "read", "comment", "write",
// "manage"}.
base::Result<std::vector<sharing::AccessChange>> AccessChangesArg(const Json& args) {
  static const base::Error kNotChanges =
      base::Error::New("argument 3 is not a list of access changes");
  if (!args.is_array() || args.size() < 3 || !args[2].is_array()) return kNotChanges;
  std::vector<sharing::AccessChange> out;
  for (const Json& j : args[2]) {
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return kNotChanges;
    auto flag = [&](const char* key) { return j.contains(key) && j[key].is_boolean() && j[key]; };
    out.push_back({.id = j["id"].get<std::string>(),
                   .read = flag("read"),
                   .comment = flag("comment"),
                   .write = flag("write"),
                   .manage = flag("manage")});
  }
  return out;
}

base::Result<Json> ApplyAccessMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(const bool folder, BoolArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(const std::vector<sharing::AccessChange> changes,
                         AccessChangesArg(m.args));
  TAVRY_ASSIGN_OR_RETURN(const bool preview, BoolArg(m.args, 3));
  const sharing::AccessApplied done =
      sharing::AccessChanges(*a.c).ApplyAccess(a.path, folder, changes, preview);
  if (!done.status.ok()) return done.status.error();
  return PageJson(done.outcome);
}

base::Result<Json> StopSharingMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(const bool folder, BoolArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(sharing::AccessChanges(*a.c).StopSharing(a.path, folder));
  return Json();
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kScopeMethods[] = {
    {"Scopes", nullptr, {}, ScopesText},
    {"NoteAudience", NoteAudienceMethod, kFirst},
    {"FolderScopes", FolderScopesMethod, kFirst},
    {"FolderAudience", FolderAudienceMethod, kFirst},
    {"NoteShareCandidates", NoteShareCandidatesMethod, kFirst},
    {"FolderShareCandidates", FolderShareCandidatesMethod, kFirst},
    {"ApplyAccess", ApplyAccessMethod, kFirst},
    {"StopSharing", StopSharingMethod, kFirst},
};

}  // namespace

std::span<const MethodEntry> ScopeMethods() { return kScopeMethods; }

}  // namespace tavry
