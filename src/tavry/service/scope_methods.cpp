// Who a note or folder is shared with, from the page: the scopes this device holds and those a
// folder is granted into, the audience of a note or folder, and the people of this person's other
// scopes as candidates to share with. They never wait for a vault still opening: the page asks
// again once it is ready.
#include <optional>
#include <vector>

#include "membership/scopes/scope_audience.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;
using membership::ScopeAudiences;

// The call's vault and the path the page names in argument 1: "device sync is not available"
// without a coordinator, then the path's refusal.
struct AudienceCall {
  std::shared_ptr<reconcile::Coordinator> c;
  std::string path;
};

base::Result<AudienceCall> AudienceAt(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  std::shared_ptr<reconcile::Coordinator> c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  return AudienceCall{std::move(c), std::move(path)};
}

base::Result<vsync::NoteID> NoteOf(const AudienceCall& a) {
  std::optional<vsync::NoteID> note = a.c->notes().NoteIDForPath(a.path);
  if (!note) return base::Error::New("no such note: " + a.path);
  return *note;
}

// What `answer` gives from the vault's audiences, as the page reads it; an empty T when the
// vault has no rights attached.
template <typename T, typename F>
base::Result<Json> Answer(reconcile::Coordinator& c, const F& answer) {
  membership::HomeRights* rights = membership::HomeRights::Of(c);
  if (rights == nullptr) return PageJson(T{});
  const ScopeAudiences audiences(c, rights->Names(), rights->Identity());
  return PageJson(T(answer(audiences)));
}

base::Result<Json> ScopesMethod(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return Json::array();
  return Answer<std::vector<membership::ScopeInfo>>(
      *c, [](const ScopeAudiences& a) { return a.Scopes(); });
}

base::Result<Json> NoteAudienceMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteOf(a));
  return Answer<membership::ShareAudience>(
      *a.c, [&](const ScopeAudiences& s) { return s.NoteAudience(note); });
}

base::Result<Json> FolderAudienceMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  return Answer<membership::ShareAudience>(
      *a.c, [&](const ScopeAudiences& s) { return s.FolderAudience(a.path); });
}

base::Result<Json> FolderScopesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  return Answer<std::vector<membership::ScopeInfo>>(
      *a.c, [&](const ScopeAudiences& s) { return s.FolderScopes(a.path); });
}

using Candidates = std::vector<membership::ShareCandidate>;

base::Result<Json> NoteShareCandidatesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteOf(a));
  return Answer<Candidates>(
      *a.c, [&](const ScopeAudiences& s) { return s.ShareCandidates(s.NoteScopes(note)); });
}

base::Result<Json> FolderShareCandidatesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  return Answer<Candidates>(
      *a.c, [&](const ScopeAudiences& s) { return s.ShareCandidates(s.FolderScopes(a.path)); });
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kScopeMethods[] = {
    {"Scopes", ScopesMethod, {}},
    {"NoteAudience", NoteAudienceMethod, kFirst},
    {"FolderScopes", FolderScopesMethod, kFirst},
    {"FolderAudience", FolderAudienceMethod, kFirst},
    {"NoteShareCandidates", NoteShareCandidatesMethod, kFirst},
    {"FolderShareCandidates", FolderShareCandidatesMethod, kFirst},
};

}  // namespace

std::span<const MethodEntry> ScopeMethods() { return kScopeMethods; }

}  // namespace tavry
