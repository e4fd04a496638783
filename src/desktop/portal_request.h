// One request to the XDG desktop portal: the method is called with a handle token of its own and
// the portal's answer arrives later as a Response signal on the request's object path. Only the
// portal's own answer on this request counts.
//
//   auto a = RequestPortal(conn, "org.freedesktop.portal.Screenshot", "Screenshot",
//                          [](const std::string& token) { return ArgsWith(token); },
//                          "the screenshot portal", ctx);
//   if (a.ok() && a->code == 0) g_variant_lookup(a->results.get(), "uri", ...);
//
// Thread safety: any thread, also several at once (each waits for its own request). Blocks its
// caller.
#ifndef TAVRY_DESKTOP_PORTAL_REQUEST_H_
#define TAVRY_DESKTOP_PORTAL_REQUEST_H_

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace tavry::desktop {

inline constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// "/org/freedesktop/portal/desktop/request/" and the unique bus name without its ":" and with
// "." as "_", "/" and the token.
std::string RequestPath(const std::string& unique_name, const std::string& token);

// A token no other request of this process has: "tavry" and a number.
std::string NewPortalToken();

// The process's session bus connection (a reference the caller drops); "there is no session bus"
// or the bus's error.
base::Result<std::shared_ptr<GDBusConnection>> SessionBus();

struct PortalAnswer {
  uint32_t code = 0;                  // 0 granted, 1 cancelled by the user, 2 failed otherwise
  std::shared_ptr<GVariant> results;  // an a{sv}, maybe empty
};

// Calls `method` of `iface` with the arguments `args` makes for the token (a tuple, may be
// floating) and waits for the answer. Errors: "<what> is not available: ..." when the call
// itself fails; the context's error.
base::Result<PortalAnswer> RequestPortal(
    GDBusConnection* conn, const char* iface, const char* method,
    const std::function<GVariant*(const std::string& token)>& args, const std::string& what,
    const base::Context& ctx);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_PORTAL_REQUEST_H_
