// ShareLinkJoins: a received share link, looked at and then taken. The preview opens the link
// with its password and decides its kind: a whole-vault join link, a link that opens as a
// limited copy of the sharer's vault (a vault folder of its own here), or a share into the vault
// open already, which the preview adopts there at once. Exactly one of accepting, joining (as a
// limited copy, or as a member copy of the whole vault) or declining then takes the remembered
// link (see link_preview.h).
//
//   TAVRY_ASSIGN_OR_RETURN(auto invitation, svc.link_joins().Preview(call, fragment, pw));
//   TAVRY_ASSIGN_OR_RETURN(VaultInfo copy, svc.link_joins().Join(call, fragment, "Bea", ""));
//
// A limited copy found among the recent vaults by the sharer's vault id takes every later link
// of that vault, whatever folder a join names; a new copy is made only when there is none.
//
// Thread safety: any thread. Joining waits at most kCopyOpenLimit for the copy's coordinator.
#ifndef TAVRY_TAVRY_HOST_SHARE_LINK_JOINS_H_
#define TAVRY_TAVRY_HOST_SHARE_LINK_JOINS_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "membership/scopes/share_invitation.h"
#include "sharing/shared_with_me.h"
#include "tavry/host/host_call.h"
#include "tavry/host/link_preview.h"
#include "tavry/host/vault_info.h"
#include "vsync/ids/ids.h"

namespace tavry {

class VaultService;

inline constexpr char kOpenVaultFirst[] =
    "open a vault first \u2014 this link shares a note into a vault you already have";
inline constexpr char kNothingArrivedYet[] = "you joined, but nothing it shares has arrived yet";
inline constexpr char kNotLimitedLink[] =
    "this link does not open as a vault of its own; accept it as a share";
inline constexpr char kJoinInstead[] = "this link is not a share into this vault; join it instead";
inline constexpr char kCopyNotOpened[] = "the vault could not be opened for the share";
inline constexpr std::chrono::seconds kCopyOpenLimit{60};
inline constexpr char kNotVaultLink[] = "this link shares a folder; accept it as a share";

// The kind of a link's failure from its error text, the first that fits: "expired", "password",
// "malformed", "unreachable", else "other".
std::string_view ShareLinkErrorKind(std::string_view error);

// The first recent vault, newest first, whose key ring is limited to the vault; "" when none. A
// key ring that is missing or does not read is passed over.
std::string FindLimitedVaultFor(const vsync::VaultID& vault);

class ShareLinkJoins {
 public:
  // `host` owns the joins and outlives them.
  explicit ShareLinkJoins(VaultService& host) : host_(host) {}
  ShareLinkJoins(const ShareLinkJoins&) = delete;
  ShareLinkJoins& operator=(const ShareLinkJoins&) = delete;

  // Opens the link fully (through the call's vault, else at the node of the settings) and
  // remembers it in the call's vault's slot, else the device's. A whole-vault or limited link is
  // described from its body, with the folder it would use; any other link needs a coordinator
  // (kOpenVaultFirst), is adopted into the call's vault and fetched (a failed fetch is only
  // logged) and described from what the vault now holds. An expired grant fails with
  // vsync::ErrLinkExpired before anything is adopted; the opening's and the adoption's errors are
  // returned, and nothing is remembered on any failure.
  base::Result<membership::ShareInvitation> Preview(const HostCall& call,
                                                    const std::string& fragment,
                                                    const std::string& password);
  // For a link the preview adopted here: redeems it under the trimmed name, fetches the share
  // again and answers its notes here (kNothingArrivedYet when none). Without a coordinator
  // "device sync is not available", leaving the remembered link in place; kJoinInstead (the
  // link taken) for a whole-vault or limited link.
  base::Result<std::vector<sharing::SharedNote>> Accept(const HostCall& call,
                                                        const std::string& fragment,
                                                        const std::string& name);
  // For a limited link: the sharer's limited copy here (opened), else a new one at the trimmed
  // folder (or a new folder named after the link) prepared from the link and opened at its node;
  // unless the copy holds the link's scope already, the link is adopted, fetched (a failure is
  // only logged) and redeemed under the trimmed name there, and the copy's windows are told
  // "vault:changed". kNotLimitedLink for any other link; "%s is not empty" for a named folder
  // that holds anything (nothing written); kCopyNotOpened when the copy's coordinator does not
  // open within kCopyOpenLimit. A folder made before a failure stays.
  base::Result<VaultInfo> Join(const HostCall& call, const std::string& fragment,
                               const std::string& name, const std::string& folder);
  // For a whole-vault link: the vault's folder here when this device knows the vault (only
  // opened, nothing written); else a member copy at the trimmed folder, or, when none is named,
  // the folder this person was removed from the vault in (its revocation record taken away),
  // else a new folder named after the link; prepared from the link for the trimmed name, opened
  // at the link's node and answered without waiting for its coordinator. kNotVaultLink for any
  // other link; "%s is not empty" for a named folder that holds anything (nothing written). A
  // folder made before a failure stays.
  base::Result<VaultInfo> JoinVault(const HostCall& call, const std::string& fragment,
                                    const std::string& name, const std::string& folder);
  // Takes the link; a share the preview adopted into the call's vault is forgotten there again
  // ("device sync is not available" without a coordinator). Nothing more for a whole-vault or
  // limited link.
  base::Result<void> Decline(const HostCall& call, const std::string& fragment);

 private:
  PreviewSlot* VaultSlot(const HostCall& call) const;
  base::Result<PreviewedLink> Take(const HostCall& call, std::string_view fragment);
  void Remember(const HostCall& call, PreviewedLink link);
  base::Result<membership::ShareInvitation> PreviewShare(const HostCall& call,
                                                         const std::string& fragment,
                                                         const vsync::LinkBody& body);
  // The link taken into the limited copy at `folder`, opened for the call.
  base::Result<VaultInfo> IntoLimited(const HostCall& call, const std::string& folder,
                                      const std::string& fragment, const std::string& name,
                                      const vsync::LinkBody& body);
  base::Result<VaultInfo> IntoNewCopy(const HostCall& call, const std::string& folder,
                                      const std::string& fragment, const std::string& name,
                                      const vsync::LinkBody& body);
  // Once the copy's coordinator opened: the link adopted, fetched and redeemed there unless it
  // holds the scope already, and its windows told.
  base::Result<VaultInfo> TakeInto(const RuntimePtr& rt, const std::string& fragment,
                                   const std::string& name, const vsync::LinkBody& body);

  VaultService& host_;
  PreviewSlot device_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SHARE_LINK_JOINS_H_
