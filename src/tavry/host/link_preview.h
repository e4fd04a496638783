// The one link remembered between looking at a received link and taking it: what the preview
// found, kept in the slot of the vault it was previewed in (or the device's slot when no vault
// was open), and taken at most once by the call that accepts, joins or declines it.
//
//   slot.Put(PreviewedLink{.fragment = text, .scope = body.scope, .grant = body.grant});
//   TAVRY_ASSIGN_OR_RETURN(PreviewedLink link, TakePreview(rt_slot, device_slot, text));
//
// A fragment is the link's secret; the slots live in memory only.
//
// Thread safety: any thread. TakePreview locks the vault's slot before the device's and releases
// it last.
#ifndef TAVRY_TAVRY_HOST_LINK_PREVIEW_H_
#define TAVRY_TAVRY_HOST_LINK_PREVIEW_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_body.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry {

inline constexpr char kNotThePreview[] =
    "this link is no longer the one being opened; open it again";

struct PreviewedLink {
  std::string fragment;  // exactly as the page passed it
  vsync::ScopeID scope{};
  vsync::LinkGrant grant;
  // At most one is set: a whole-vault join link, or a link that opens as a limited copy. A share
  // into the open vault keeps neither, as the preview already adopted it there.
  std::optional<vsync::LinkBody> vault, limited;
};

class PreviewSlot {
 public:
  // Replaces whatever the slot held.
  void Put(PreviewedLink link);

 private:
  friend base::Result<PreviewedLink> TakePreview(PreviewSlot* vault, PreviewSlot& device,
                                                 std::string_view fragment);
  static base::Result<PreviewedLink> TakeDevice(PreviewSlot& device, std::string_view fragment);
  base::Mutex mu_;
  std::optional<PreviewedLink> link_ ABSL_GUARDED_BY(mu_);
};

// The link of that fragment, byte for byte, from the vault's slot (when given), else from the
// device's; the slot it came from is emptied. kNotThePreview when neither holds it.
base::Result<PreviewedLink> TakePreview(PreviewSlot* vault, PreviewSlot& device,
                                        std::string_view fragment);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_LINK_PREVIEW_H_
