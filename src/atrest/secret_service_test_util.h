// A fake Secret Service of our own, served on the test's private session bus, for the tests of
// the key store and of what keeps its keys there.
//
//   atrest::testing::FakeSecretService fake({});   // owns "org.freedesktop.secrets" until gone
//   auto items = fake.Items();
#ifndef TAVRY_ATREST_SECRET_SERVICE_TEST_UTIL_H_
#define TAVRY_ATREST_SECRET_SERVICE_TEST_UTIL_H_

#include <gio/gio.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace tavry::atrest::testing {

// Object paths the fake serves or hands out. The parent of an item's path is its collection, so
// items of kLogin lie right below it.
inline constexpr char kRoot[] = "/org/freedesktop/secrets";
inline constexpr char kLogin[] = "/org/freedesktop/secrets/collection/login";
inline constexpr char kOther[] = "/org/freedesktop/secrets/collection/other";
inline constexpr char kSession[] = "/org/freedesktop/secrets/session/s1";
inline constexpr char kPrompt[] = "/org/freedesktop/secrets/prompt/p1";

// GDBus checks calls against these signatures before it dispatches them: a call with other
// argument types gets an error reply and does not reach Answer. A method added to Answer must be
// declared here too.
inline constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/>
    </method>
    <method name="CreateItem">
      <arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg type="o" direction="in"/><arg type="(oayays)" direction="out"/>
    </method>
    <method name="Delete"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

// A Secret Service on its own connection and thread, with switches for the failures a real one
// shows: a locked collection, a change that wants a prompt, a GetSecret that never answers, and
// no owner of the service's name at all.
class FakeSecretService {
 public:
  // The defaults make a service that works. locked and wants_prompt both turn CreateItem and
  // Delete into prompts; locked also fails GetSecret and there takes precedence over silent, which
  // affects GetSecret alone.
  struct Switches {
    bool own_name = true;
    bool locked = false;
    bool wants_prompt = false;
    bool silent = false;
  };
  // collection is a full object path such as kLogin; name is the value of the "tavry-app"
  // attribute.
  struct Stored {
    std::string collection;
    std::string name;
    std::vector<uint8_t> secret;
  };

  // Returns only once the service thread has set ready_, which comes after the name request, so a
  // test may open a store on the next line.
  explicit FakeSecretService(Switches s) : switches_(s) {
    // Started in the body, not in the initialiser list, because Serve uses members declared after
    // thread_, such as mu_ and cv_.
    thread_ = std::thread([this] { Serve(); });
    base::MutexLock lock(mu_);
    cv_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return ready_; });
  }
  ~FakeSecretService() {
    // The quit is queued on the service's context and runs inside its loop. Called directly it
    // could come before g_main_loop_run, which would then start anyway, and the join would never
    // return.
    g_main_context_invoke(ctx_, Quit, loop_);
    thread_.join();
  }

  void Seed(const std::string& collection, const std::string& name, std::vector<uint8_t> secret) {
    base::MutexLock lock(mu_);
    // The suffix is the number of items before this one: the first seed in an empty fake gets
    // "/seeded0", the next "/seeded1". Created items use "/i" and a number instead.
    items_[collection + "/seeded" + std::to_string(items_.size())] = {collection, name,
                                                                      std::move(secret)};
  }
  std::vector<Stored> Items() {
    base::MutexLock lock(mu_);
    std::vector<Stored> out;
    for (auto& [path, item] : items_) out.push_back(item);
    return out;
  }
  std::vector<std::string> Calls() {
    base::MutexLock lock(mu_);
    return calls_;
  }

 private:
  static gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  // The whole life of the service thread: connect, register the objects, take the name, report
  // ready, run the loop, then undo it all in turn. The context is made the thread's default before
  // anything is registered, because GDBus delivers calls to the context that is the default at
  // registration.
  void Serve() {
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    GError* err = nullptr;
    // A private connection rather than the shared one of g_bus_get_sync, so the fake is a separate
    // peer on the bus from the store under test.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    node_ = node;
    GDBusSubtreeVTable subtree = {Enumerate, Introspect, Dispatch, {}};
    // A subtree serves only the nodes right below it, so each level of paths has its own.
    std::vector<guint> ids;
    // A registration answers for its own path and for one level below. The entries for kLogin and
    // kOther thus serve both the collection and its items, while the one for the root serves
    // OpenSession.
    for (const std::string& path :
         {std::string(kRoot), std::string(kRoot) + "/collection", std::string(kLogin),
          std::string(kOther), std::string(kRoot) + "/prompt"}) {
      ids.push_back(g_dbus_connection_register_subtree(
          conn, path.c_str(), &subtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
          nullptr, nullptr));
    }
    // Comes after the registrations, so a client that sees the name owned also finds the objects
    // behind it.
    if (switches_.own_name) Bus(conn, "RequestName", g_variant_new("(su)", kServiceName, 4u));
    {
      base::MutexLock lock(mu_);
      ready_ = true;
    }
    cv_.NotifyAll();
    g_main_loop_run(loop_);

    // A held call stays open until it is answered. Answering releases the invocation, and it must
    // happen while the connection is still open.
    for (GDBusMethodInvocation* call : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed",
                                                 "stopping");
    }
    if (switches_.own_name) Bus(conn, "ReleaseName", g_variant_new("(s)", kServiceName));
    // The subtrees go before the node description, which Introspect reads through node_.
    for (guint id : ids) g_dbus_connection_unregister_subtree(conn, id);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  // Calls the bus daemon itself and waits for the reply. The floating args are consumed by the
  // call, and a failure is dropped, since the reply is then null.
  static void Bus(GDBusConnection* conn, const char* method, GVariant* args) {
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  // An empty list ended by null, which GLib frees. Items come and go, so none are listed; the
  // registration flag lets calls through to unlisted nodes.
  static gchar** Enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    return g_new0(gchar*, 1);
  }
  // Offers all the interfaces on every path. GLib frees the array and drops a reference to each
  // entry, so each gets a reference of its own here.
  static GDBusInterfaceInfo** Introspect(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         gpointer self) {
    GDBusNodeInfo* node = static_cast<FakeSecretService*>(self)->node_;
    GPtrArray* infos = g_ptr_array_new();
    for (GDBusInterfaceInfo** i = node->interfaces; *i != nullptr; ++i) {
      g_ptr_array_add(infos, g_dbus_interface_info_ref(*i));
    }
    g_ptr_array_add(infos, nullptr);
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(infos, FALSE));
  }
  static const GDBusInterfaceVTable* Dispatch(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar*, gpointer* out_self,
                                              gpointer self) {
    // Static because GDBus uses the table after this function has returned. The null entries mean
    // that no properties are served.
    static const GDBusInterfaceVTable vtable = {MethodCall, nullptr, nullptr, {}};
    *out_self = self;
    return &vtable;
  }

  static void MethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                         const gchar* method, GVariant* args, GDBusMethodInvocation* call,
                         gpointer self) {
    static_cast<FakeSecretService*>(self)->Answer(path, method, args, call);
  }

  // Runs on the service's thread.
  void Answer(const std::string& path, const std::string& method, GVariant* args,
              GDBusMethodInvocation* call) {
    base::MutexLock lock(mu_);
    // Recorded before the answer is chosen, so calls that fail or stay unanswered are listed too.
    calls_.push_back(method);
    if (method == "OpenSession") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(vo)", g_variant_new_string(""), kSession));
    } else if (method == "SearchItems") {
      // "&s" borrows the text from attrs, so attrs is released only after the loop has compared
      // it. Without the attribute, wanted stays null and nothing matches.
      const char* wanted = nullptr;
      GVariant* attrs = g_variant_get_child_value(args, 0);
      g_variant_lookup(attrs, "tavry-app", "&s", &wanted);
      GVariantBuilder paths;
      g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
      // Locked items are listed as well, so a client learns of the lock only from its next call.
      for (auto& [p, item] : items_) {
        if (item.collection == path && wanted != nullptr && item.name == wanted) {
          g_variant_builder_add(&paths, "o", p.c_str());
        }
      }
      g_variant_unref(attrs);
      g_dbus_method_invocation_return_value(call, g_variant_new("(ao)", &paths));
    } else if (method == "CreateItem") {
      Create(path, args, call);
    } else if (method == "GetSecret") {
      if (switches_.locked) {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.Secret.Error.IsLocked",
                                                   "the collection is locked");
      } else if (switches_.silent) {
        // Kept without a reply, so the client runs into its own deadline; Serve answers it at
        // shutdown.
        unanswered_.push_back(call);
      } else {
        const Stored& item = items_.at(path);
        // The outer brackets are the reply tuple and the inner ones the secret: session,
        // parameters (empty here), value and content type.
        g_dbus_method_invocation_return_value(
            call, g_variant_new("((o@ay@ays))", kSession,
                                g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0),
                                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(),
                                                          item.secret.size(), 1),
                                "application/octet-stream"));
      }
    } else if (method == "Delete") {
      // A path other than "/" tells the client that the change waits for a prompt. The item then
      // stays, so a test can see that nothing was deleted.
      bool prompt = switches_.locked || switches_.wants_prompt;
      if (!prompt) items_.erase(path);
      g_dbus_method_invocation_return_value(call, g_variant_new("(o)", prompt ? kPrompt : "/"));
    } else {  // Prompt: a client of ours never runs one
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  void Create(const std::string& collection, GVariant* args, GDBusMethodInvocation* call)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (switches_.locked || switches_.wants_prompt) {
      // The item path "/" says that nothing was created yet, and the second path names the prompt
      // to run.
      g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", "/", kPrompt));
      return;
    }
    GVariant* props = g_variant_get_child_value(args, 0);
    GVariant* attrs = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Attributes",
                                             G_VARIANT_TYPE("a{ss}"));
    const char* name = "";
    g_variant_lookup(attrs, "tavry-app", "&s", &name);
    GVariant* secret = g_variant_get_child_value(args, 1);
    GVariant* value = g_variant_get_child_value(secret, 2);
    gsize size = 0;
    auto* bytes = static_cast<const uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
    // The counter rises even when an item is replaced. Creating "vault", "vault" and "other" gives
    // i1, then i1 again, then i3, because an item of the same name in the same collection keeps
    // its path and is overwritten.
    std::string item_path = collection + "/i" + std::to_string(++created_);
    for (auto& [p, item] : items_) {
      if (item.collection == collection && item.name == name) item_path = p;
    }
    items_[item_path] = {collection, name, std::vector<uint8_t>(bytes, bytes + size)};
    // name and bytes point into these values, so they are released only after the item has been
    // copied into the map.
    for (GVariant* v : {value, secret, attrs, props}) g_variant_unref(v);
    g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", item_path.c_str(), "/"));
  }

  static constexpr char kServiceName[] = "org.freedesktop.secrets";

  // Const, so both threads may read it without the lock.
  const Switches switches_;
  std::thread thread_;
  // Serve sets these three before ready_, and the constructor waits for ready_, so the destructor
  // can use ctx_ and loop_ without the lock.
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<GDBusMethodInvocation*> unanswered_;  // service thread only
  int created_ = 0;                                 // service thread only

  base::Mutex mu_;
  base::CondVar cv_;
  bool ready_ ABSL_GUARDED_BY(mu_) = false;
  std::map<std::string, Stored> items_ ABSL_GUARDED_BY(mu_);
  std::vector<std::string> calls_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::atrest::testing

#endif  // TAVRY_ATREST_SECRET_SERVICE_TEST_UTIL_H_
