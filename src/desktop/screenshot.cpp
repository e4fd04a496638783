#include "desktop/screenshot.h"

#include <gio/gio.h>

#include <chrono>

#include "base/quote.h"

namespace tavry::desktop {
namespace {

constexpr int kCallMs = 2000;
constexpr auto kPollEvery = std::chrono::milliseconds(50);

// The answer a request got: its body, or none yet.
struct Waiting {
  std::string request, handle;
  GVariant* body = nullptr;
};

void Response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
              GVariant* args, gpointer data) {
  auto* w = static_cast<Waiting*>(data);
  if (w->body != nullptr || g_variant_n_children(args) < 2) return;
  if (w->request != path && w->handle != path) return;
  w->body = g_variant_ref(args);
}

gboolean Tick(gpointer) { return G_SOURCE_CONTINUE; }

// The path of the answer's body, or its error.
base::Result<std::string> Answered(GVariant* body) {
  GVariant* code_value = g_variant_get_child_value(body, 0);
  uint32_t code = g_variant_is_of_type(code_value, G_VARIANT_TYPE_UINT32)
                      ? g_variant_get_uint32(code_value)
                      : 0;
  g_variant_unref(code_value);
  if (code != 0) return ErrScreenshotCanceled;
  GVariant* results = g_variant_get_child_value(body, 1);
  std::string uri;
  if (g_variant_is_of_type(results, G_VARIANT_TYPE("a{sv}"))) {
    const gchar* text = nullptr;
    if (g_variant_lookup(results, "uri", "&s", &text)) uri = text;
  }
  g_variant_unref(results);
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  const bool local = path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0);
  std::string out = path != nullptr ? path : "";
  g_free(path);
  g_free(host);
  if (!local)
    return base::Error::New("the portal answered with " + base::Quote(uri) + ", not a file");
  return out;
}

}  // namespace

std::string RequestPath(const std::string& unique_name, const std::string& token) {
  std::string sender =
      unique_name.empty() || unique_name[0] != ':' ? unique_name : unique_name.substr(1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

base::Result<std::string> GrabScreenshot(const base::Context& ctx) {
  GError* err = nullptr;
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (conn == nullptr) {
    base::Error e = base::Error::New(err != nullptr ? err->message : "there is no session bus");
    if (err != nullptr) g_error_free(err);
    return e;
  }
  const std::string token =
      "tavry" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
  Waiting waiting;
  waiting.request = RequestPath(g_dbus_connection_get_unique_name(conn), token);
  // The answer is dispatched into a context of this call's own, read below.
  GMainContext* mine = g_main_context_new();
  g_main_context_push_thread_default(mine);
  guint sub = g_dbus_connection_signal_subscribe(
      conn, kPortalName, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, Response, &waiting, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
  GVariant* handle = g_dbus_connection_call_sync(
      conn, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot",
      g_variant_new("(s@a{sv})", "", g_variant_builder_end(&options)), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &err);
  base::Result<std::string> out = base::Error::New("");
  if (handle == nullptr) {
    out = base::Error::New(std::string("the screenshot portal is not available: ") +
                           (err != nullptr ? err->message : "no answer"));
    if (err != nullptr) g_error_free(err);
  } else {
    const gchar* path = nullptr;
    g_variant_get(handle, "(&o)", &path);
    waiting.handle = path;
    g_variant_unref(handle);
    GSource* tick = g_timeout_source_new(kPollEvery.count());
    g_source_set_callback(tick, Tick, nullptr, nullptr);
    g_source_attach(tick, mine);
    while (waiting.body == nullptr && !ctx.Done()) g_main_context_iteration(mine, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    out = waiting.body != nullptr ? Answered(waiting.body) : base::Result<std::string>(ctx.Cause());
  }
  g_dbus_connection_signal_unsubscribe(conn, sub);
  // Calls still queued for the subscription are dropped with the context.
  while (g_main_context_iteration(mine, FALSE)) {
  }
  if (waiting.body != nullptr) g_variant_unref(waiting.body);
  g_main_context_pop_thread_default(mine);
  g_main_context_unref(mine);
  g_object_unref(conn);
  return out;
}

}  // namespace tavry::desktop
