// For tests: a service of our own on the test's private session or system bus, answering the
// methods of one introspection document on the object paths given, each call recorded.
//
//   FakeBusService watcher(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher",
//                          {"/StatusNotifierWatcher"}, kWatcherXml,
//                          [](const FakeCall&) { return g_variant_new("()"); });
//   watcher.WaitForCalls(1);
#ifndef TAVRY_DESKTOP_BUS_FAKE_TEST_UTIL_H_
#define TAVRY_DESKTOP_BUS_FAKE_TEST_UTIL_H_

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "desktop/bus_loop.h"
#include "desktop/metered.h"
#include "desktop/notifications.h"
#include "desktop/status_notifier.h"

namespace tavry::desktop::testing {

// A connection of its own to the bus, apart from the process's shared one; null without a bus.
inline GDBusConnection* NewBusConnection(GBusType bus) {
  // Looking up the address and connecting to it avoids g_bus_get_sync, which would hand out the
  // shared connection.
  gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  // A message bus needs both flags: the first does the client's side of the authentication, the
  // second sends the Hello call that gives the connection its unique name.
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return conn;
}

struct FakeCall {
  std::string sender, path, method;
  GVariant* args = nullptr;  // owned by the fake; valid for its life
  std::string printed;       // the arguments as g_variant_print writes them
};

// Runs the service on a BusLoop of its own, so it can answer while the test's thread is blocked in
// a synchronous call. MethodCall records each call on the loop's thread; Calls and WaitForCalls
// read the record from the test's thread.
class FakeBusService {
 public:
  // The answer's value (a tuple), or nullptr for an error answer.
  using Handler = std::function<GVariant*(const FakeCall& call)>;

  FakeBusService(GBusType bus, std::string name, std::vector<std::string> paths, const char* xml,
                 Handler handler)
      : handler_(std::move(handler)) {
    // GIO dispatches an object's calls on the context that was the thread default at registration,
    // so registering inside Invoke brings them to this loop. Invoke waits, so Start has finished
    // when the constructor returns.
    loop_.Invoke([&] { Start(bus, name, paths, xml); });
  }
  ~FakeBusService() {
    // Teardown runs on the thread that dispatches the calls, so no MethodCall can be halfway
    // through while the objects are unregistered. The connection is closed after that, and the
    // introspection data goes last.
    loop_.Invoke([&] {
      for (guint id : ids_) g_dbus_connection_unregister_object(conn_, id);
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
      g_dbus_node_info_unref(node_);
    });
    // Gives back the reference MethodCall took for each recorded call.
    for (FakeCall& c : calls_) g_variant_unref(c.args);
  }
  // The object's address is registered with GIO as the callback data, so it must not be copied.
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  // Returns a copy, because the loop's thread may append at any moment. The copies share their
  // args pointers with the fake and hold no reference of their own.
  std::vector<FakeCall> Calls() {
    base::MutexLock lock(mu_);
    return calls_;
  }
  // Waits until at least `n` calls arrived; whether they did within the limit.
  bool WaitForCalls(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    base::MutexLock lock(mu_);
    return cv_.WaitFor(lock, limit,
                       [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return calls_.size() >= n; });
  }
  // Sends a signal from this service's connection to everyone.
  void Emit(const std::string& path, const std::string& iface, const std::string& signal,
            GVariant* args) {
    // A null destination makes the signal a broadcast. If args is floating, as a fresh
    // g_variant_new result is, the emit call takes it over.
    loop_.Invoke([&] {
      g_dbus_connection_emit_signal(conn_, nullptr, path.c_str(), iface.c_str(), signal.c_str(),
                                    args, nullptr);
      // Emitting only queues the message; the flush has it written to the bus before Emit returns.
      g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    });
  }
  GDBusConnection* connection() { return conn_; }

 private:
  void Start(GBusType bus, const std::string& name, const std::vector<std::string>& paths,
             const char* xml) {
    conn_ = NewBusConnection(bus);
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Only method calls have a handler; the two null entries are the property getter and setter.
    static const GDBusInterfaceVTable vtable = {MethodCall, nullptr, nullptr, {}};
    for (const std::string& path : paths) {
      // The interface list ends with a null pointer. Each path gets each interface and each pair
      // its own id: two paths with one interface give two ids to unregister.
      for (GDBusInterfaceInfo** i = node_->interfaces; *i != nullptr; ++i) {
        ids_.push_back(g_dbus_connection_register_object(conn_, path.c_str(), *i, &vtable, this,
                                                         nullptr, nullptr));
      }
    }
    // The name is requested after the objects are registered, so a client that sees the name
    // appear finds them in place.
    GVariant* r = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (r != nullptr) g_variant_unref(r);
  }

  static void MethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                         const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                         gpointer data) {
    auto* self = static_cast<FakeBusService*>(data);
    gchar* printed = g_variant_print(args, FALSE);
    // GIO lends args for the length of this callback, so the record takes its own reference.
    FakeCall call{g_dbus_method_invocation_get_sender(invocation), path, method,
                  g_variant_ref(args), printed};
    g_free(printed);
    // Runs without the lock, so a handler may itself use Calls(), which does not yet include the
    // current call.
    GVariant* reply = self->handler_(call);
    {
      base::MutexLock lock(self->mu_);
      // Recorded before the answer goes out: once a client has its reply, the call is already in
      // Calls().
      self->calls_.push_back(call);
    }
    self->cv_.NotifyAll();
    // Either way of answering consumes the invocation, so exactly one of them must run.
    if (reply == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "refused by the test");
    } else {
      g_dbus_method_invocation_return_value(invocation, reply);
    }
  }

  Handler handler_;
  BusLoop loop_;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> ids_;
  // Guards calls_ between the loop's thread and the test's.
  base::Mutex mu_;
  base::CondVar cv_;
  std::vector<FakeCall> calls_;
};

inline constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

// A status-notifier watcher that takes every icon; each call's argument is the item's name.
inline std::unique_ptr<FakeBusService> FakeWatcher() {
  return std::make_unique<FakeBusService>(
      G_BUS_TYPE_SESSION, kWatcherName, std::vector<std::string>{"/StatusNotifierWatcher"},
      kWatcherXml, [](const FakeCall&) { return g_variant_new("()"); });
}

inline constexpr char kNotificationServerXml[] = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)xml";

// A notification server that numbers notifications from 1, keeping a replaced one's number.
inline std::unique_ptr<FakeBusService> FakeNotificationServer() {
  // A std::function must be copyable and an atomic is not, so the counter sits behind a shared
  // pointer, which also keeps it alive after this function returns.
  auto next = std::make_shared<std::atomic<uint32_t>>(0);
  return std::make_unique<FakeBusService>(
      G_BUS_TYPE_SESSION, kNotificationsName, std::vector<std::string>{kNotificationsPath},
      kNotificationServerXml, [next](const FakeCall& c) -> GVariant* {
        if (c.method == "GetServerInformation") {
          return g_variant_new("(ssss)", "fake", "tavry", "1", "1.2");
        }
        // The second argument of Notify is the number of the notification to replace, 0 for a new
        // one.
        uint32_t replaces = 0;
        g_variant_get_child(c.args, 1, "u", &replaces);
        // Two new notifications get 1 and 2; one replacing 1 gets 1 again without advancing the
        // counter, so the next new one gets 3.
        return g_variant_new("(u)", replaces != 0 ? replaces : ++*next);
      });
}

// Declares Properties as an ordinary interface, so that a Get arrives at MethodCall like any other
// method.
inline constexpr char kPropertiesXml[] = R"xml(<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
  </interface>
</node>)xml";

// NetworkManager on the system bus (the test's private bus made the system bus), answering every
// property read with that "Metered" value.
inline std::unique_ptr<FakeBusService> NetworkManager(uint32_t metered) {
  return std::make_unique<FakeBusService>(
      G_BUS_TYPE_SYSTEM, kNetworkManagerName, std::vector<std::string>{kNetworkManagerPath},
      kPropertiesXml,
      [metered](const FakeCall&) { return g_variant_new("(v)", g_variant_new_uint32(metered)); });
}

// The body of a "PropertiesChanged" signal of that interface changing "Metered".
inline GVariant* Changed(const char* iface, GVariant* metered) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "Metered", metered);
  // The "@" marks values that are already built. The last one lists properties invalidated without
  // a new value, here none.
  return g_variant_new("(s@a{sv}@as)", iface, g_variant_builder_end(&props),
                       g_variant_new_strv(nullptr, 0));
}

// A status-notifier host's side of the conversation with one item, on a connection of its own.
class StatusNotifierHost {
 public:
  // g_bus_get_sync returns a reference to the process's shared session connection, so the
  // destructor drops that reference and does not close the connection.
  StatusNotifierHost() : conn_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
  ~StatusNotifierHost() { g_object_unref(conn_); }

  // Waits at most five seconds. An error fails the test without stopping it and gives null;
  // otherwise the caller owns the reply and must unref it.
  GVariant* Call(const std::string& name, const char* path, const char* iface, const char* method,
                 GVariant* args) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn_, name.c_str(), path, iface, method, args,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (err != nullptr) {
      ADD_FAILURE() << method << ": " << err->message;
      g_error_free(err);
    }
    return r;
  }
  GVariant* Property(const std::string& name, const char* iface, const char* prop) {
    GVariant* r = Call(name, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", iface, prop));
    GVariant* v = nullptr;
    // Takes the value out of its variant box with a reference of its own, so it outlives the reply
    // and the caller must unref it.
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }
  // The menu's rows as "label" or "[x] label" / "[ ] label" for check boxes and "--" for
  // separators, with their ids.
  std::vector<std::pair<int32_t, std::string>> Menu(const std::string& name) {
    // Asks for everything below the root item 0: depth -1 sets no limit, and an empty list of
    // names asks for all properties.
    GVariant* r = Call(name, kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::vector<std::pair<int32_t, std::string>> rows;
    // The reply is a revision number and the root item; an item is its id, its properties and its
    // children, so the rows are child 2 of child 1.
    GVariant* layout = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children travel as an array of variants, so each has to be unboxed before its fields can
      // be read.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      // The null skips the row's own children, so submenu entries are not listed.
      g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
      // A lookup leaves its output alone when the property is absent, so these defaults stand for
      // it. "&s" borrows the text from props, which must live until the text is copied.
      const gchar* label = "";
      const gchar* type = "";
      const gchar* toggle = "";
      gint32 state = 0;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "type", "&s", &type);
      g_variant_lookup(props, "toggle-type", "&s", &toggle);
      g_variant_lookup(props, "toggle-state", "i", &state);
      std::string text = g_strcmp0(type, "separator") == 0 ? "--" : label;
      // Row 3 labelled "Pause" with a checkmark and state 1 becomes {3, "[x] Pause"}; with state 0
      // or none it is "[ ] Pause".
      if (g_strcmp0(toggle, "checkmark") == 0) text = (state ? "[x] " : "[ ] ") + text;
      rows.emplace_back(id, text);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return rows;
  }
  void Click(const std::string& name, int32_t id) {
    // The event carries a value and a timestamp besides the id; both are sent as 0.
    GVariant* r = Call(name, kMenuPath, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (r != nullptr) g_variant_unref(r);
  }

 private:
  GDBusConnection* conn_;
};

}  // namespace tavry::desktop::testing

#endif  // TAVRY_DESKTOP_BUS_FAKE_TEST_UTIL_H_
