// The key store against a fake Secret Service of our own, served on a private session bus: the
// test program runs itself again under dbus-run-session.
#include "atrest/secret_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/reexec_test_util.h"

namespace tavry::atrest {
namespace {

const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

constexpr char kRoot[] = "/org/freedesktop/secrets";
constexpr char kLogin[] = "/org/freedesktop/secrets/collection/login";
constexpr char kOther[] = "/org/freedesktop/secrets/collection/other";
constexpr char kSession[] = "/org/freedesktop/secrets/session/s1";
constexpr char kPrompt[] = "/org/freedesktop/secrets/prompt/p1";

constexpr char kIntrospection[] = R"xml(<node>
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
  struct Switches {
    bool own_name = true;
    bool locked = false;
    bool wants_prompt = false;
    bool silent = false;
  };
  struct Stored {
    std::string collection;
    std::string name;
    std::vector<uint8_t> secret;
  };

  explicit FakeSecretService(Switches s) : switches_(s) {
    thread_ = std::thread([this] { Serve(); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeSecretService() {
    g_main_context_invoke(ctx_, Quit, loop_);
    thread_.join();
  }

  void Seed(const std::string& collection, const std::string& name, std::vector<uint8_t> secret) {
    std::lock_guard<std::mutex> lock(mu_);
    items_[collection + "/seeded" + std::to_string(items_.size())] = {collection, name,
                                                                      std::move(secret)};
  }
  std::vector<Stored> Items() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Stored> out;
    for (auto& [path, item] : items_) out.push_back(item);
    return out;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  static gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  void Serve() {
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    GError* err = nullptr;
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
    for (const std::string& path :
         {std::string(kRoot), std::string(kRoot) + "/collection", std::string(kLogin),
          std::string(kOther), std::string(kRoot) + "/prompt"}) {
      ids.push_back(g_dbus_connection_register_subtree(
          conn, path.c_str(), &subtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
          nullptr, nullptr));
    }
    if (switches_.own_name) Bus(conn, "RequestName", g_variant_new("(su)", kServiceName, 4u));
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);

    for (GDBusMethodInvocation* call : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed",
                                                 "stopping");
    }
    if (switches_.own_name) Bus(conn, "ReleaseName", g_variant_new("(s)", kServiceName));
    for (guint id : ids) g_dbus_connection_unregister_subtree(conn, id);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  static void Bus(GDBusConnection* conn, const char* method, GVariant* args) {
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  static gchar** Enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    return g_new0(gchar*, 1);
  }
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
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(method);
    if (method == "OpenSession") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(vo)", g_variant_new_string(""), kSession));
    } else if (method == "SearchItems") {
      const char* wanted = nullptr;
      GVariant* attrs = g_variant_get_child_value(args, 0);
      g_variant_lookup(attrs, "tavry-app", "&s", &wanted);
      GVariantBuilder paths;
      g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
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
        unanswered_.push_back(call);
      } else {
        const Stored& item = items_.at(path);
        g_dbus_method_invocation_return_value(
            call, g_variant_new("((o@ay@ays))", kSession,
                                g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0),
                                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(),
                                                          item.secret.size(), 1),
                                "application/octet-stream"));
      }
    } else if (method == "Delete") {
      bool prompt = switches_.locked || switches_.wants_prompt;
      if (!prompt) items_.erase(path);
      g_dbus_method_invocation_return_value(call, g_variant_new("(o)", prompt ? kPrompt : "/"));
    } else {  // Prompt: a client of ours never runs one
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  void Create(const std::string& collection, GVariant* args, GDBusMethodInvocation* call) {
    if (switches_.locked || switches_.wants_prompt) {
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
    std::string item_path = collection + "/i" + std::to_string(++created_);
    for (auto& [p, item] : items_) {
      if (item.collection == collection && item.name == name) item_path = p;
    }
    items_[item_path] = {collection, name, std::vector<uint8_t>(bytes, bytes + size)};
    for (GVariant* v : {value, secret, attrs, props}) g_variant_unref(v);
    g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", item_path.c_str(), "/"));
  }

  static constexpr char kServiceName[] = "org.freedesktop.secrets";

  const Switches switches_;
  std::thread thread_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<GDBusMethodInvocation*> unanswered_;  // service thread only
  int created_ = 0;                                 // service thread only

  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;                   // guarded by mu_
  std::map<std::string, Stored> items_;  // guarded by mu_
  std::vector<std::string> calls_;       // guarded by mu_
};

base::Key32 Secret(uint8_t fill) {
  base::Key32 k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(fill + i);
  return k;
}

std::shared_ptr<Keystore> Open(SecretServiceOptions options = {}) {
  auto store = OpenSecretService(options);
  if (!store.ok()) ADD_FAILURE() << store.error().Text();
  return store.ok() ? *store : nullptr;
}

TEST(SecretService, PutGetReplaceDelete) {
  ASSERT_TRUE(kOnPrivateBus);
  FakeSecretService fake({});
  auto store = Open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Name(), "the system keyring");

  auto missing = store->Get("vault");
  ASSERT_TRUE(missing.ok()) << missing.error().Text();
  EXPECT_FALSE(missing->found);
  EXPECT_TRUE(store->Delete("vault").ok());

  ASSERT_TRUE(store->Put("vault", Secret(1)).ok());
  ASSERT_TRUE(store->Put("vault", Secret(2)).ok());
  ASSERT_TRUE(store->Put("other", Secret(3)).ok());
  auto items = fake.Items();
  ASSERT_EQ(items.size(), 2u);  // the second Put of "vault" replaced the first
  auto got = store->Get("vault");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(got->found);
  EXPECT_TRUE(got->secret == Secret(2));

  ASSERT_TRUE(store->Delete("vault").ok());
  EXPECT_FALSE(store->Get("vault")->found);
  EXPECT_TRUE(store->Get("other")->found);
}

TEST(SecretService, ItemsOutsideTheLoginCollectionOrOfAnotherSizeAreNotSecrets) {
  ASSERT_TRUE(kOnPrivateBus);
  FakeSecretService fake({});
  fake.Seed(kOther, "elsewhere", std::vector<uint8_t>(32, 7));
  fake.Seed(kLogin, "short", std::vector<uint8_t>(16, 7));
  auto store = Open();
  ASSERT_NE(store, nullptr);
  auto elsewhere = store->Get("elsewhere");
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_FALSE(elsewhere->found);
  auto short_item = store->Get("short");
  ASSERT_FALSE(short_item.ok());
  EXPECT_EQ(short_item.error().Text(), "atrest: the keyring item is 16 bytes, want 32");
}

TEST(SecretService, LockedOrPromptingServiceFailsAtOnceWithoutRunningAPrompt) {
  ASSERT_TRUE(kOnPrivateBus);
  struct Case {
    const char* name;
    FakeSecretService::Switches switches;
  };
  for (const Case& c : {Case{"locked", {.locked = true}}, Case{"prompt", {.wants_prompt = true}}}) {
    FakeSecretService fake(c.switches);
    fake.Seed(kLogin, "vault", std::vector<uint8_t>(32, 7));
    auto store = Open();
    ASSERT_NE(store, nullptr) << c.name;
    auto put = store->Put("new", Secret(1));
    ASSERT_FALSE(put.ok()) << c.name;
    EXPECT_EQ(put.error(), ErrKeyringLocked) << c.name;
    auto del = store->Delete("vault");
    ASSERT_FALSE(del.ok()) << c.name;
    EXPECT_EQ(del.error(), ErrKeyringLocked) << c.name;
    EXPECT_EQ(fake.Items().size(), 1u) << c.name;
    for (const std::string& call : fake.Calls()) EXPECT_NE(call, "Prompt") << c.name;
  }
  FakeSecretService locked({.locked = true});
  locked.Seed(kLogin, "vault", std::vector<uint8_t>(32, 7));
  auto get = Open()->Get("vault");
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().Text().find("the collection is locked"), std::string::npos)
      << get.error().Text();
}

TEST(SecretService, EveryCallHasADeadline) {
  ASSERT_TRUE(kOnPrivateBus);
  FakeSecretService fake({.silent = true});
  fake.Seed(kLogin, "vault", std::vector<uint8_t>(32, 7));
  auto store = Open({.call_timeout_ms = 300});
  ASSERT_NE(store, nullptr);
  auto get = store->Get("vault");
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().Text().find("Timeout"), std::string::npos) << get.error().Text();
}

TEST(SecretService, NoOwnerIsNoKeystoreAndNoSessionIsAsked) {
  ASSERT_TRUE(kOnPrivateBus);
  FakeSecretService fake({.own_name = false});
  auto store = Store();
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), ErrNoKeystore);  // the sentinel itself, not a failed session
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(Presence(), nullptr);
}

TEST(SecretService, NoSessionBusWrapsNoKeystore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavry-test-bus", 1);
        auto store = Store();
        bool ok = !store.ok() && base::Is(store.error(), ErrNoKeystore) &&
                  store.error().Text().rfind(
                      "atrest: no keystore on this platform: no session bus: ", 0) == 0;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavry::atrest
