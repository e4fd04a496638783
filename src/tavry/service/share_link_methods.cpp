// Sharing a note or a folder by link, from the page: the link is made (writable or for reading,
// with a label, a password and a redeem-by time) and handed back as the page shows it; a pending
// invitation is withdrawn again. A link received is previewed, then accepted into the open
// vault, joined as a limited copy of its own, joined as a member copy of a whole vault, or
// declined.
#include <string>
#include <vector>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "sharelinks/share_link_minting.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// Arguments 1 to 4 of both link methods: label, password, writable, redeem-by (Unix ms, 0 or
// absent: three days).
struct LinkAsked {
  std::string label, password, role;
  int64_t redeem_by = 0;
};

base::Result<LinkAsked> LinkArgs(const MethodCall& m) {
  LinkAsked asked;
  TAVRY_ASSIGN_OR_RETURN(asked.label, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(asked.password, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(bool writable, BoolArg(m.args, 3));
  asked.role = writable ? "writer" : "reader";
  TAVRY_ASSIGN_OR_RETURN(asked.redeem_by, IntArg(m.args, 4, 0));
  return asked;
}

// Argument 0: the note's path.
base::Result<Json> CreateShareLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  std::optional<vsync::NoteID> note = c->notes().NoteIDForPath(rel);
  if (!note) return base::Error::New("no such note: " + rel);
  TAVRY_ASSIGN_OR_RETURN(LinkAsked asked, LinkArgs(m));
  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
                         sharelinks::ShareLinkMinting(*c).CreateShareLink(
                             asked.label, asked.password, asked.role, asked.redeem_by, *note));
  return PageJson(link);
}

// Argument 0: the folder's path.
base::Result<Json> CreateFolderShareLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(LinkAsked asked, LinkArgs(m));
  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
                         sharelinks::ShareLinkMinting(*c).CreateFolderShareLink(
                             path, asked.label, asked.password, asked.role, asked.redeem_by));
  return PageJson(link);
}

// Arguments: scope id, link id.
base::Result<Json> CancelShareInviteMethod(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string scope, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string link, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(sharelinks::ShareLinkMinting(*c).CancelShareInvite(scope, link));
  m.svc.Emit(m.call, "vault:changed");
  return Json();
}

// Arguments: fragment, password.
base::Result<Json> PreviewShareLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string fragment, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string password, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(membership::ShareInvitation invitation,
                         m.svc.link_joins().Preview(m.call, fragment, password));
  return PageJson(invitation);
}

// Arguments: fragment, the name to be called by.
base::Result<Json> AcceptShareLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string fragment, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::vector<sharing::SharedNote> notes,
                         m.svc.link_joins().Accept(m.call, fragment, name));
  return PageJson(notes);
}

// Arguments: fragment, the name to be called by, the folder ("": one is chosen).
base::Result<Json> JoinShareLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string fragment, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(VaultInfo joined, m.svc.link_joins().Join(m.call, fragment, name, folder));
  return ToJson(joined);
}

// Arguments: fragment, the name to be called by, the folder ("": one is chosen).
base::Result<Json> JoinVaultLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string fragment, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(VaultInfo joined,
                         m.svc.link_joins().JoinVault(m.call, fragment, name, folder));
  return ToJson(joined);
}

// Argument: fragment.
base::Result<Json> DeclineShareLinkMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string fragment, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(m.svc.link_joins().Decline(m.call, fragment));
  return Json();
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kShareLinkMethods[] = {
    {"CreateShareLink", CreateShareLinkMethod, kFirst},
    {"CreateFolderShareLink", CreateFolderShareLinkMethod, kFirst},
    {"CancelShareInvite", CancelShareInviteMethod, {}},
    {"PreviewShareLink", PreviewShareLinkMethod, {}},
    {"AcceptShareLink", AcceptShareLinkMethod, {}},
    {"JoinShareLink", JoinShareLinkMethod, {}},
    {"JoinVaultLink", JoinVaultLinkMethod, {}},
    {"DeclineShareLink", DeclineShareLinkMethod, {}},
};

}  // namespace

std::span<const MethodEntry> ShareLinkMethods() { return kShareLinkMethods; }

}  // namespace tavry
