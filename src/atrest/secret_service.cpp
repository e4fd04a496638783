/*
 * Keeps secrets in the desktop's Secret Service over D-Bus. OpenSecretService connects to the
 * session bus, checks that the service is running and opens a session; the store it returns holds
 * the connection, the session's path and the timeout unchanged for its lifetime. Get and Delete
 * first turn a name into an object path through Find, while Put creates the item in the login
 * collection directly. The calls are synchronous and block the calling thread.
 */
#include "atrest/secret_service.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <string>

namespace tavry::atrest {
namespace {

constexpr char kServiceName[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kLoginCollection[] = "/org/freedesktop/secrets/collection/login";
// Put writes this attribute and Find searches by it; under another value, items stored earlier
// would no longer be found.
constexpr char kAttribute[] = "tavry-app";
constexpr char kContentType[] = "application/octet-stream";
// The path the service answers in place of a prompt's when no prompt is needed.
constexpr char kNoPrompt[] = "/";

// GVariant's child getters return a new reference, so each child taken below needs an owner of its
// own.
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The GError's own text as an error (the "%v" of a bus or service failure); frees it.
base::Error TakeError(GError* err) {
  base::Error e = base::Error::New(err->message);
  g_error_free(err);
  return e;
}

// Keeps GLib's reason in the text while base::Is still matches ErrNoKeystore. Frees `err`, which
// must not be null.
base::Error NoKeystoreBecause(std::string_view what, GError* err) {
  std::string text = fmt::format("{}: {}: {}", ErrNoKeystore.Text(), what, err->message);
  g_error_free(err);
  return base::Error::WrapText(std::move(text), ErrNoKeystore);
}

// One call whose answer must have `reply_type`; `args` is floating and always consumed. The
// service is never started on demand.
base::Result<Variant> Call(GDBusConnection* conn, const char* dest, const char* path,
                           const char* iface, const char* method, GVariant* args,
                           const char* reply_type, int timeout_ms) {
  GError* err = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(conn, dest, path, iface, method, args, G_VARIANT_TYPE(reply_type),
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &err);
  // A reply of another type also ends here as an error, so callers may take children by index
  // without checking their types.
  if (reply == nullptr) return TakeError(err);
  return Variant(reply);
}

std::string VariantString(GVariant* tuple, size_t index) {
  Variant child(g_variant_get_child_value(tuple, index));
  // The text belongs to the child, so it is copied into the returned string before the child is
  // released.
  return g_variant_get_string(child.get(), nullptr);
}

// D-Bus texts must be valid UTF-8; GVariant would refuse anything else by crashing.
base::Result<void> CheckName(std::string_view name) {
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    return base::Error::New("atrest: the keyring item name is not valid UTF-8");
  }
  return base::Ok();
}

// The result is floating: the container it is put into takes it over, and the caller must not free
// it. The builder copies the strings, so the temporary one is enough.
GVariant* Attributes(std::string_view name) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&b, "{ss}", kAttribute, std::string(name).c_str());
  return g_variant_builder_end(&b);
}

class SecretServiceStore : public Keystore {
 public:
  SecretServiceStore(Connection conn, std::string session, int timeout_ms)
      : conn_(std::move(conn)), session_(std::move(session)), timeout_ms_(timeout_ms) {}

  std::string Name() const override { return "the system keyring"; }

  base::Result<Item> Get(std::string_view name) override {
    TAVRY_ASSIGN_OR_RETURN(std::string item, Find(name));
    // No match is an answer and not a failure: `found` stays false.
    if (item.empty()) return Item{};
    TAVRY_ASSIGN_OR_RETURN(
        Variant reply,
        Call(conn_.get(), kServiceName, item.c_str(), "org.freedesktop.Secret.Item", "GetSecret",
             g_variant_new("(o)", session_.c_str()), "((oayays))", timeout_ms_));
    Variant secret(g_variant_get_child_value(reply.get(), 0));
    Variant params(g_variant_get_child_value(secret.get(), 1));
    Variant value(g_variant_get_child_value(secret.get(), 2));
    // A secret for another session, or with parameters, is not in our plain session's form.
    if (VariantString(secret.get(), 0) != session_ || g_variant_n_children(params.get()) != 0) {
      return base::Error::New("atrest: the keyring answered a secret of another session");
    }
    gsize size = 0;
    // The pointer leads into `value`, which must outlive the copy below.
    const void* bytes = g_variant_get_fixed_array(value.get(), &size, 1);
    // The copy below reads exactly 32 bytes, so any other length has to be refused first.
    if (size != 32) {
      return base::Error::New(fmt::format("atrest: the keyring item is {} bytes, want 32", size));
    }
    Item out;
    std::copy_n(static_cast<const uint8_t*>(bytes), 32, out.secret.data());
    out.found = true;
    return out;
  }

  base::Result<void> Put(std::string_view name, const base::Key32& secret) override {
    TAVRY_RETURN_IF_ERROR(CheckName(name));
    std::string label = fmt::format("Tavry ({})", name);
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(label.c_str()));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          Attributes(name));
    // Copies the secret's bytes, so the message does not refer to the caller's key.
    GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), 32, 1);
    GVariant* empty = g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0);
    // Takes over the builder and the floating values, and Call consumes the whole tuple, so
    // nothing is left to free when the call fails. The final TRUE asks the service to replace an
    // item with the same attributes instead of adding a second.
    GVariant* args = g_variant_new("(a{sv}(o@ay@ays)b)", &props, session_.c_str(), empty, value,
                                   kContentType, TRUE);
    TAVRY_ASSIGN_OR_RETURN(Variant reply, Call(conn_.get(), kServiceName, kLoginCollection,
                                               "org.freedesktop.Secret.Collection", "CreateItem",
                                               args, "(oo)", timeout_ms_));
    // The reply is the item's path, then the prompt's. A real prompt path means the item is not
    // stored yet, and this code does not run prompts.
    if (VariantString(reply.get(), 1) != kNoPrompt) return ErrKeyringLocked;
    return base::Ok();
  }

  base::Result<void> Delete(std::string_view name) override {
    TAVRY_ASSIGN_OR_RETURN(std::string item, Find(name));
    // Deleting an absent item succeeds, as in MemoryKeystore.
    if (item.empty()) return base::Ok();
    TAVRY_ASSIGN_OR_RETURN(
        Variant reply, Call(conn_.get(), kServiceName, item.c_str(), "org.freedesktop.Secret.Item",
                            "Delete", nullptr, "(o)", timeout_ms_));
    // A prompt means the item is still there until someone confirms: reporting success would
    // leave a secret behind that the caller believes removed.
    if (VariantString(reply.get(), 0) != kNoPrompt) return ErrKeyringLocked;
    return base::Ok();
  }

 private:
  // The item's object path, or empty when the login collection has none.
  base::Result<std::string> Find(std::string_view name) {
    // Comes before Attributes builds a GVariant from the name; Get and Delete rely on this check,
    // while Put makes its own.
    TAVRY_RETURN_IF_ERROR(CheckName(name));
    TAVRY_ASSIGN_OR_RETURN(
        Variant reply,
        Call(conn_.get(), kServiceName, kLoginCollection, "org.freedesktop.Secret.Collection",
             "SearchItems", g_variant_new("(@a{ss})", Attributes(name)), "(ao)", timeout_ms_));
    Variant paths(g_variant_get_child_value(reply.get(), 0));
    if (g_variant_n_children(paths.get()) == 0) return std::string();
    // When several items match, the first one is used.
    return VariantString(paths.get(), 0);
  }

  const Connection conn_;
  const std::string session_;
  const int timeout_ms_;
};

}  // namespace

base::Result<std::shared_ptr<Keystore>> OpenSecretService(SecretServiceOptions options) {
  GError* err = nullptr;
  Connection conn(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!conn) return NoKeystoreBecause("no session bus", err);

  // Calls never start the service, so its name must already have an owner.
  auto owned =
      Call(conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "NameHasOwner", g_variant_new("(s)", kServiceName), "(b)", options.call_timeout_ms);
  // Stays FALSE when the call fails, so a bus that cannot answer counts as having no key store.
  // Call keeps its own GError, which leaves `err` null for the next use, as GLib requires.
  gboolean has_owner = FALSE;
  if (owned.ok()) g_variant_get(owned->get(), "(b)", &has_owner);
  if (!has_owner) return ErrNoKeystore;

  // Made without Call, which would turn the GError into an error that no longer wraps
  // ErrNoKeystore. A "plain" session does not encrypt secrets on the bus, so Put sends empty
  // parameters and Get accepts no others.
  GVariant* reply = g_dbus_connection_call_sync(
      conn.get(), kServiceName, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
      g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, options.call_timeout_ms, nullptr, &err);
  if (reply == nullptr) return NoKeystoreBecause("opening a session", err);
  Variant session(reply);
  // Child 1 of the reply is the session's path, which Put and Get pass with each secret.
  return std::shared_ptr<Keystore>(std::make_shared<SecretServiceStore>(
      std::move(conn), VariantString(session.get(), 1), options.call_timeout_ms));
}

}  // namespace tavry::atrest
