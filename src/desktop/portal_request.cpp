/*
 * Turns a portal call and its later signal into one blocking return value. RequestPortal derives
 * the request path from a fresh token, subscribes, makes the call, and then runs a private main
 * context until Response has stored a body in the Waiting on its stack or the caller's context
 * ends. Subscribing first matters: an answer sent right after the call is then already queued when
 * the loop starts. The calling thread itself dispatches Response, so Waiting needs no lock.
 */
#include "desktop/portal_request.h"

#include <atomic>
#include <chrono>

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
  // The first body of the right type is kept. The type check is what lets RequestPortal unpack it
  // with a fixed format string.
  if (w->body != nullptr || !g_variant_is_of_type(args, G_VARIANT_TYPE("(ua{sv})"))) return;
  // Either path will do, since a portal may return a handle other than the one predicted from the
  // token.
  if (w->request != path && w->handle != path) return;
  // The arguments are only lent to a signal handler; RequestPortal drops this reference.
  w->body = g_variant_ref(args);
}

// Does nothing but end a blocking iteration, so that ctx.Done() is looked at again every 50 ms.
gboolean Tick(gpointer) { return G_SOURCE_CONTINUE; }

std::shared_ptr<GVariant> Held(GVariant* v) { return {v, g_variant_unref}; }

}  // namespace

std::string RequestPath(const std::string& unique_name, const std::string& token) {
  std::string sender =
      unique_name.empty() || unique_name[0] != ':' ? unique_name : unique_name.substr(1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

std::string NewPortalToken() {
  static std::atomic<uint64_t> count{0};
  // The count separates tokens made within one clock reading, and "_" keeps the token a valid
  // object path element.
  return "tavry" +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count()) +
         "_" + std::to_string(count++);
}

base::Result<std::shared_ptr<GDBusConnection>> SessionBus() {
  GError* err = nullptr;
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (conn == nullptr) {
    base::Error e = base::Error::New(err != nullptr ? err->message : "there is no session bus");
    if (err != nullptr) g_error_free(err);
    return e;
  }
  return std::shared_ptr<GDBusConnection>(conn, g_object_unref);
}

base::Result<PortalAnswer> RequestPortal(
    GDBusConnection* conn, const char* iface, const char* method,
    const std::function<GVariant*(const std::string& token)>& args, const std::string& what,
    const base::Context& ctx) {
  const std::string token = NewPortalToken();
  Waiting waiting;
  waiting.request = RequestPath(g_dbus_connection_get_unique_name(conn), token);
  // The answer is dispatched into a context of this call's own, read below.
  GMainContext* mine = g_main_context_new();
  // GDBus delivers a subscription's signals to the context that was the thread's default when it
  // was made, so this precedes the subscribe.
  g_main_context_push_thread_default(mine);
  guint sub = g_dbus_connection_signal_subscribe(
      conn, kPortalName, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, Response, &waiting, nullptr);
  GError* err = nullptr;
  // The 2000 ms cover only the return of the handle; the wait for the answer is limited by `ctx`
  // alone.
  GVariant* handle = g_dbus_connection_call_sync(conn, kPortalName, kPortalPath, iface, method,
                                                 args(token), G_VARIANT_TYPE("(o)"),
                                                 G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &err);
  base::Result<PortalAnswer> out = base::Error::New("");
  if (handle == nullptr) {
    out = base::Error::New(what +
                           " is not available: " + (err != nullptr ? err->message : "no answer"));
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
    if (waiting.body != nullptr) {
      PortalAnswer a;
      GVariant* results = nullptr;
      g_variant_get(waiting.body, "(u@a{sv})", &a.code, &results);
      a.results = Held(results);
      out = std::move(a);
    } else {
      out = ctx.Cause();
    }
  }
  // `waiting` lives in this frame, so the subscription has to end before the return.
  g_dbus_connection_signal_unsubscribe(conn, sub);
  // Calls still queued for the subscription are dropped with the context.
  while (g_main_context_iteration(mine, FALSE)) {
  }
  if (waiting.body != nullptr) g_variant_unref(waiting.body);
  g_main_context_pop_thread_default(mine);
  g_main_context_unref(mine);
  return out;
}

}  // namespace tavry::desktop
