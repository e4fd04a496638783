/*
 * Asks the portal for an interactive screenshot and reduces its answer to a local path.
 * GrabScreenshot gets the bus and blocks in RequestPortal; Answered then checks the code before
 * the address, so a cancelled request is never reported as a bad file.
 */
#include "desktop/screenshot.h"

#include <gio/gio.h>

#include "base/quote.h"

namespace tavry::desktop {
namespace {

// The path of the answer's body, or its error.
base::Result<std::string> Answered(const PortalAnswer& a) {
  if (a.code != 0) return ErrScreenshotCanceled;
  std::string uri;
  const gchar* text = nullptr;
  if (g_variant_lookup(a.results.get(), "uri", "&s", &text)) uri = text;
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  const bool local = path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0);
  // Copied before g_free releases the buffer; g_free accepts null.
  std::string out = path != nullptr ? path : "";
  g_free(path);
  g_free(host);
  if (!local)
    return base::Error::New("the portal answered with " + base::Quote(uri) + ", not a file");
  return out;
}

}  // namespace

base::Result<std::string> GrabScreenshot(const base::Context& ctx) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<GDBusConnection> conn, SessionBus());
  TAVRY_ASSIGN_OR_RETURN(
      PortalAnswer a, RequestPortal(
                          conn.get(), "org.freedesktop.portal.Screenshot", "Screenshot",
                          [](const std::string& token) {
                            GVariantBuilder options;
                            g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
                            g_variant_builder_add(&options, "{sv}", "handle_token",
                                                  g_variant_new_string(token.c_str()));
                            // The user takes their time in the portal's dialog, so only `ctx`
                            // limits this wait.
                            g_variant_builder_add(&options, "{sv}", "interactive",
                                                  g_variant_new_boolean(TRUE));
                            return g_variant_new("(s@a{sv})", "", g_variant_builder_end(&options));
                          },
                          "the screenshot portal", ctx));
  return Answered(a);
}

}  // namespace tavry::desktop
