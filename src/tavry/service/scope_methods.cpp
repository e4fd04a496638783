// Who a note or folder is shared with, from the page: the scopes this device holds, the audience
// of a note or folder, and the people of this person's other scopes as candidates to share with.
// They never wait for a vault still opening: the page asks again once it is ready.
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

// The audiences of the call's vault and the path the page names in argument 1: "device sync is
// not available" without a coordinator, then the path's refusal.
struct AudienceCall {
  std::shared_ptr<reconcile::Coordinator> c;
  std::optional<ScopeAudiences> audiences;  // none: the vault has no rights attached
  std::string path;
};

base::Result<AudienceCall> AudienceAt(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  std::shared_ptr<reconcile::Coordinator> c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  AudienceCall a{std::move(c), std::nullopt, std::move(path)};
  if (membership::HomeRights* rights = membership::HomeRights::Of(*a.c)) {
    a.audiences.emplace(*a.c, rights->Names(), rights->Identity());
  }
  return a;
}

base::Result<vsync::NoteID> NoteOf(const AudienceCall& a) {
  std::optional<vsync::NoteID> note = a.c->notes().NoteIDForPath(a.path);
  if (!note) return base::Error::New("no such note: " + a.path);
  return *note;
}

base::Result<Json> ScopesMethod(const MethodCall& m) {
  std::vector<membership::ScopeInfo> scopes;
  if (std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call)) {
    if (membership::HomeRights* rights = membership::HomeRights::Of(*c)) {
      scopes = ScopeAudiences(*c, rights->Names(), rights->Identity()).Scopes();
    }
  }
  return PageJson(scopes);
}

base::Result<Json> NoteAudienceMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteOf(a));
  return PageJson(a.audiences ? a.audiences->NoteAudience(note) : membership::ShareAudience{});
}

base::Result<Json> FolderAudienceMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  return PageJson(a.audiences ? a.audiences->FolderAudience(a.path) : membership::ShareAudience{});
}

base::Result<Json> NoteShareCandidatesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteOf(a));
  std::vector<membership::ShareCandidate> candidates;
  if (a.audiences) candidates = a.audiences->ShareCandidates(a.audiences->NoteScopes(note));
  return PageJson(candidates);
}

base::Result<Json> FolderShareCandidatesMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AudienceCall a, AudienceAt(m));
  std::vector<membership::ShareCandidate> candidates;
  if (a.audiences) candidates = a.audiences->ShareCandidates(a.audiences->FolderScopes(a.path));
  return PageJson(candidates);
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kScopeMethods[] = {
    {"Scopes", ScopesMethod, {}},
    {"NoteAudience", NoteAudienceMethod, kFirst},
    {"FolderAudience", FolderAudienceMethod, kFirst},
    {"NoteShareCandidates", NoteShareCandidatesMethod, kFirst},
    {"FolderShareCandidates", FolderShareCandidatesMethod, kFirst},
};

}  // namespace

std::span<const MethodEntry> ScopeMethods() { return kScopeMethods; }

}  // namespace tavry
