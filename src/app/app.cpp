#include "app/app.h"

#include <optional>

#include "app/ops.h"
#include "base/clock.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::app {

Subject SubjectOf(std::string_view path) {
  return vault::IsNoteFile(path) ? Subject::Note(path) : Subject::Folder(path);
}

namespace {

// The source of rights in use for one query: the fixed one when set, else the coordinator's,
// else the owner stand-in of a vault whose coordinator is not open.
class RightsInUse {
 public:
  RightsInUse(const Rights* fixed, Shell& shell) {
    if (fixed != nullptr) {
      rights_ = fixed;
    } else if (reconcile::Coordinator* c = shell.Coordinator()) {
      rights_ = &coordinator_.emplace(*c);
    } else {
      rights_ = &OwnerRights::Get();
      fallback_ = true;
    }
  }
  RightsInUse(const RightsInUse&) = delete;
  RightsInUse& operator=(const RightsInUse&) = delete;
  const Rights& operator*() const { return *rights_; }
  // No coordinator yet, so the owner stand-in answers.
  bool Fallback() const { return fallback_; }

 private:
  std::optional<CoordinatorRights> coordinator_;
  const Rights* rights_ = nullptr;
  bool fallback_ = false;
};

}  // namespace

App::App(Shell& shell, Clock now, const Rights* fixed)
    : sh_(shell), now_(now ? std::move(now) : Clock(base::NowUnixMillis)), fixed_(fixed) {}

bool App::Expired(const Caller& caller) const {
  return !caller.IsUI() && caller.grant.expires != 0 && now_() >= caller.grant.expires;
}

namespace {

// A path is judged by the folder it names only when it can mean no other place: a ".." element
// would let a grant on one folder reach its neighbours, and the vault's own folder (its keys and
// store) is no caller's to reach at all.
bool PlainPath(std::string_view path) {
  return vault::ConfinedPath(path).ok() &&
         !base::AnyPathElement(path, [](std::string_view element) { return element == ".."; });
}

}  // namespace

base::Result<void> App::Check(std::string_view op, Subject subject, const Caller& caller) const {
  const Need* need = NeedOf(op);
  if (need == nullptr) return ErrNotPermitted;
  if ((subject.kind == SubjectKind::kNote || subject.kind == SubjectKind::kFolder) &&
      !PlainPath(subject.value)) {
    return ErrNotPermitted;
  }
  if (!need->job.empty()) {
    if (caller.kind == need->job) return base::Ok();
    return ErrNotPermitted;
  }
  if (caller.IsJob()) return ErrNotPermitted;
  if (need->ui_only && !caller.IsUI()) return ErrNotPermitted;
  if (need->keystroke && caller.IsUI()) return base::Ok();
  if (subject.kind == SubjectKind::kNone) {
    if (Expired(caller)) return ErrGrantExpired;
    // An agent is judged by the vault's folders and ceilings, which only the coordinator knows.
    if (!caller.IsUI() && RightsInUse(fixed_, sh_).Fallback()) return ErrStillOpening;
    return base::Ok();
  }
  TAVRY_ASSIGN_OR_RETURN(const std::string role, RoleInEffect(subject, caller));
  if (role.empty() && caller.IsUI() && !(*RightsInUse(fixed_, sh_)).SelfCertified()) {
    return ErrNotAMember;
  }
  if (role.empty() || RoleRank(role) < RoleRank(need->role)) return ErrNotPermitted;
  if (need->trash && !caller.IsUI() && !caller.grant.trash) return ErrNotPermitted;
  return base::Ok();
}

bool App::Readable(Subject subject, const Caller& caller) const {
  if (caller.IsUI()) return true;
  auto role = RoleInEffect(subject, caller);
  return role.ok() && KnownRole(*role);
}

namespace {

struct Place {
  std::string role;
  std::vector<FolderID> chain;
};

base::Result<Place> PlaceOf(const Rights& rights, Subject subject) {
  switch (subject.kind) {
    case SubjectKind::kNote:
      return Place{rights.RoleOfPath(subject.value), rights.FolderIDsOfPath(subject.value)};
    case SubjectKind::kHandle: {
      auto [role, known] = rights.RoleOfHandle(subject.value);
      if (!known) return reconcile::ErrUnknownHandle;
      return Place{std::move(role), rights.FolderIDsOfHandle(subject.value)};
    }
    case SubjectKind::kFolder:
    case SubjectKind::kNone:
      break;
  }
  return Place{rights.RoleAt(subject.value), rights.FolderIDsAt(subject.value)};
}

std::string CeilingOf(const Rights& rights, Subject subject) {
  const Ceilings* ceilings = rights.AgentCeilings();
  if (ceilings == nullptr) return std::string(kOwner);
  switch (subject.kind) {
    case SubjectKind::kNote:
      return ceilings->AgentCeilingAt(ParentFolder(subject.value));
    case SubjectKind::kHandle:
      return ceilings->AgentCeilingOfHandle(subject.value);
    case SubjectKind::kFolder:
    case SubjectKind::kNone:
      break;
  }
  return ceilings->AgentCeilingAt(subject.value);
}

// The grant's role at the innermost folder of the chain it names, else its whole-vault role.
std::string_view GrantRole(const Grant& grant, const std::vector<FolderID>& chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (auto found = grant.folders.find(*it); found != grant.folders.end()) return found->second;
  }
  auto whole = grant.folders.find(kWholeVault);
  return whole == grant.folders.end() ? std::string_view() : std::string_view(whole->second);
}

}  // namespace

base::Result<std::string> App::RoleInEffect(Subject subject, const Caller& caller) const {
  const RightsInUse in_use(fixed_, sh_);
  const bool agent = !caller.IsUI() && !caller.IsJob();
  if (agent && in_use.Fallback()) return ErrStillOpening;
  const Rights& rights = *in_use;
  TAVRY_ASSIGN_OR_RETURN(Place place, PlaceOf(rights, subject));
  if (!agent) return std::move(place.role);
  if (Expired(caller)) return ErrGrantExpired;
  const std::string ceiling = CeilingOf(rights, subject);
  std::string_view role = Lowest({place.role, GrantRole(caller.grant, place.chain), ceiling});
  if (!KnownRole(role)) return std::string();
  return std::string(role);
}

base::Result<std::string> App::BestRole(const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("BestRole", Subject::None(), caller));
  if (caller.IsUI()) return std::string(kOwner);
  const RightsInUse in_use(fixed_, sh_);
  const Ceilings* ceilings = (*in_use).AgentCeilings();
  std::string best;
  for (const auto& [folder, granted] : caller.grant.folders) {
    std::string role = granted;
    if (ceilings != nullptr) {
      role = std::string(Lowest({granted, ceilings->AgentCeilingOfFolder(folder)}));
    }
    if (RoleRank(role) > RoleRank(best)) best = std::move(role);
  }
  return best;
}

}  // namespace tavry::app
