// Sharing a note or a folder by link, from the page: the link is made (writable or for reading,
// with a label, a password and a redeem-by time) and handed back as the page shows it; a pending
// invitation is withdrawn again. A link received is previewed, then accepted into the open
// vault, joined as a limited copy of its own, joined as a member copy of a whole vault, or
// declined; its failure is sorted into a kind the page words. Join links to the whole vault are
// made here too.
#include <string>
#include <vector>

#include "base/role.h"
#include "base/trim_space.h"
#include "joinlinks/vault_join_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "sharelinks/share_link_minting.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/errors.h"
#include "tavry/host/share_link_joins.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

constexpr char kSharing[] = "sharing";

// Arguments 1 to 4 of both link methods: label, password, writable, redeem-by (Unix ms, 0 or
// absent: three days).
struct LinkAsked {
  std::string label, password;
  base::Role role = base::Role::kReader;
  int64_t redeem_by = 0;
};

base::Result<LinkAsked> LinkArgs(const MethodCall& m) {
  LinkAsked asked;
  TAVRY_ASSIGN_OR_RETURN(asked.label, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(asked.password, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(bool writable, BoolArg(m.args, 3));
  asked.role = writable ? base::Role::kWriter : base::Role::kReader;
  TAVRY_ASSIGN_OR_RETURN(asked.redeem_by, IntArg(m.args, 4, 0));
  return asked;
}

// Argument 0: the note's path.
base::Result<Json> CreateShareLinkMethod(const MethodCall& m) {
  MarkUsed(kSharing);
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath at, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteAtPath(*at.c, at.path));
  TAVRY_ASSIGN_OR_RETURN(LinkAsked asked, LinkArgs(m));
  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
                         sharelinks::ShareLinkMinting(*at.c).CreateShareLink(
                             asked.label, asked.password, asked.role, asked.redeem_by, note));
  return PageJson(link);
}

// Argument 0: the folder's path.
base::Result<Json> CreateFolderShareLinkMethod(const MethodCall& m) {
  MarkUsed(kSharing);
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath at, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(LinkAsked asked, LinkArgs(m));
  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
                         sharelinks::ShareLinkMinting(*at.c).CreateFolderShareLink(
                             at.path, asked.label, asked.password, asked.role, asked.redeem_by));
  return PageJson(link);
}

// A join link to the whole vault for `person` ("" for anybody). Arguments from `first`: label,
// password, role, redeem-by (Unix ms, 0 or absent: three days).
base::Result<Json> VaultJoinLink(const MethodCall& m, const std::string& person, size_t first) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string label, TextArg(m.args, first));
  TAVRY_ASSIGN_OR_RETURN(std::string password, TextArg(m.args, first + 1));
  TAVRY_ASSIGN_OR_RETURN(std::string role, TextArg(m.args, first + 2));
  TAVRY_ASSIGN_OR_RETURN(int64_t redeem_by, IntArg(m.args, first + 3, 0));
  TAVRY_ASSIGN_OR_RETURN(
      envelopes::ShareLink link,
      joinlinks::VaultJoinLinks(*c).CreateVaultJoinLinkFor(
          person, std::string(base::TrimSpace(label)), password, role, redeem_by));
  return PageJson(link);
}

base::Result<Json> CreateVaultJoinLinkMethod(const MethodCall& m) {
  MarkUsed(kSharing);
  return VaultJoinLink(m, "", 0);
}

// Argument 0: the roster person's id.
base::Result<Json> CreateVaultJoinLinkForMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string person, TextArg(m.args, 0));
  return VaultJoinLink(m, person, 1);
}

// Argument: an error text the page received; the kind it shows the link's failure as.
base::Result<Json> ShareLinkErrorKindMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  return Json(std::string(ShareLinkErrorKind(text)));
}

// The folder a joined vault should go to, through the folder dialog; "" when cancelled.
base::Result<Json> ChooseVaultFolderMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, m.svc.folders().PickCreateVaultFolder());
  return Json(std::move(folder));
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
    {"CreateVaultJoinLink", CreateVaultJoinLinkMethod, {}},
    {"CreateVaultJoinLinkFor", CreateVaultJoinLinkForMethod, {}},
    {"ShareLinkErrorKind", ShareLinkErrorKindMethod, {}},
    {"ChooseVaultFolder", ChooseVaultFolderMethod, {}},
};

}  // namespace

std::span<const MethodEntry> ShareLinkMethods() { return kShareLinkMethods; }

}  // namespace tavry
