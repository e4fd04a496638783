/*
 * Puts a tray icon on the session bus by exporting two objects, the item and its menu, and telling
 * the desktop's watcher about them each time one appears. Setters on any thread change the state
 * under mu_ and then post a signal to the loop; the host answers that signal by reading the state
 * back through the property and menu handlers. Bus calls arrive on the loop, which alone uses
 * conn_. Handlers build their reply from the locked state, send it, and only then run the
 * callbacks of the user, so a slow click never delays an answer or holds the lock.
 */
#include "desktop/status_notifier.h"

#include <png.h>
#include <unistd.h>

#include <utility>

#include "base/mutex.h"

namespace tavry::desktop {
namespace {

// Start and Stop each make one blocking call, to take and to give back the name, so a silent bus
// holds the loop for at most this long in either.
constexpr int kCallMs = 2000;
// Bounds the memory one picture can take: 1024 x 1024 pixels of 4 bytes are 4194304 bytes.
constexpr int kMaxPixmapSide = 1024;
constexpr char kItemIface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuIface[] = "com.canonical.dbusmenu";

// GDBus checks incoming calls and property reads against this text before it calls a handler, so
// the handlers see only declared names and argument types. Their last branches rely on that: a
// property added to the item here without a branch in ItemProperty would be answered with the
// tooltip.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewTitle"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" direction="in"/><arg type="as" direction="in"/>
      <arg type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/>
    </method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <method name="AboutToShowGroup">
      <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})"/><arg type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  </interface>
</node>)xml";

// Parsed once, on first use, and kept for the life of the process, because the interfaces looked
// up in it are borrowed from it.
GDBusNodeInfo* NodeInfo() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// Shared by all objects of the process, so that two icons alive together ask for different bus
// names.
std::atomic<int> item_counter{0};

}  // namespace

// Doubles each underscore, since dbusmenu reads a single one as the mark of an access key: "Open
// my_vault" becomes "Open my__vault" and is shown with one. SetMenu does not do this itself, so
// the caller passes labels through here, once only; a second pass would double them again.
std::string MenuLabel(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Fills the result only after the whole picture was read, so each failure returns the default
// Pixmap with width 0, which SetImage takes as no picture.
StatusNotifier::Pixmap StatusNotifier::DecodePixmap(const std::vector<uint8_t>& png) {
  Pixmap out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return out;
  }
  // Judged from the PNG header alone, before the pixel buffer below is allocated, so a small file
  // that claims a huge picture costs no memory.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPixmapSide ||
      image.height > kMaxPixmapSide) {
    png_image_free(&image);
    return out;
  }
  // Has libpng convert whatever the file holds to four bytes a pixel in the order A, R, G, B. That
  // byte order in memory is what the item's pixmap needs on any processor, so no swap follows.
  image.format = PNG_FORMAT_ARGB;
  std::vector<uint8_t> argb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.argb = std::move(argb);
  return out;
}

StatusNotifier::StatusNotifier(std::string id, std::string title)
    : id_(std::move(id)), text_(std::move(title)) {
  // GDBus delivers calls and watch callbacks to the main context of the thread that registered
  // them, so the registration has to happen on the loop.
  loop_.Invoke([this] { Start(); });
}

StatusNotifier::~StatusNotifier() {
  loop_.Invoke([this] { Stop(); });
}

void StatusNotifier::Start() {
  // Without a session bus conn_ stays null; Stop and the signals posted by Emit test for that, and
  // the setters go on storing state that nobody reads.
  conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (conn_ == nullptr) return;
  static const GDBusInterfaceVTable item = {ItemCall, ItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menu = {MenuCall, MenuProperty, nullptr, {}};
  // The objects are exported before the name is requested and the watcher told, so a host that
  // follows the name finds both already there.
  for (auto [path, iface, vtable] :
       {std::tuple{kItemPath, kItemIface, &item}, std::tuple{kMenuPath, kMenuIface, &menu}}) {
    guint id = g_dbus_connection_register_object(
        conn_, path, g_dbus_node_info_lookup_interface(NodeInfo(), iface), vtable, this, nullptr,
        nullptr);
    // An id of 0 means the registration failed; it is left out because Stop unregisters each id in
    // the list.
    if (id != 0) objects_.push_back(id);
  }
  // A name of its own, so that the watcher can tell this item from another of the process.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
              std::to_string(++item_counter);
  // Process 4242 asks for "org.kde.StatusNotifierItem-4242-1" for its first icon and "-2" for its
  // second. This call blocks, so bus_name_ is settled before the watch below can lead to Register,
  // which sends it.
  GVariant* owned = g_dbus_connection_call_sync(
      conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kCallMs, nullptr, nullptr);
  if (owned != nullptr) {
    g_variant_unref(owned);
  } else {
    // If the call fails, the connection's unique name serves instead: the objects are reachable
    // under it just as well.
    bus_name_ = g_dbus_connection_get_unique_name(conn_);
  }
  // The watch reports the state of the name at first and each change afterwards. So a watcher that
  // is already running, one that starts later and one that restarts all lead to Register by the
  // same path.
  watch_ = g_bus_watch_name_on_connection(conn_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          WatcherUp, WatcherGone, this, nullptr);
}

void StatusNotifier::Stop() {
  if (conn_ == nullptr) return;
  // Ended first, so that no watcher appearing during the teardown starts another registration.
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  // The connection is the process's shared one and may live on after this object; an object left
  // exported would call handlers with a dangling pointer.
  for (guint id : objects_) g_dbus_connection_unregister_object(conn_, id);
  GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName",
                                            g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
  if (r != nullptr) g_variant_unref(r);
  // Gives back the reference from g_bus_get_sync and does not close the connection, which other
  // users in the process may share.
  g_object_unref(conn_);
  conn_ = nullptr;
}

std::string StatusNotifier::BusName() const { return bus_name_; }

void StatusNotifier::WatcherUp(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<StatusNotifier*>(self)->Register();
}

// Also called at the start when no watcher is on the bus, where shown_ is false already.
void StatusNotifier::WatcherGone(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<StatusNotifier*>(self)->shown_ = false;
}

void StatusNotifier::Register() {
  // Answered on this loop; the object outlives it, since Stop runs here too.
  g_dbus_connection_call(
      conn_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer self) {
        // Any error, a timeout included, gives a null reply and leaves the icon counted as not
        // shown. The call is asynchronous so that the loop stays free to answer a watcher that
        // reads the item's properties before it replies.
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        static_cast<StatusNotifier*>(self)->shown_ = r != nullptr;
        if (r != nullptr) g_variant_unref(r);
      },
      this);
}

// Safe to call from any thread, because only the posted function touches conn_. The three strings
// are captured as bare pointers, so they must be literals or constants that outlive the post.
void StatusNotifier::Emit(const char* path, const char* iface, const char* signal, GVariant* args) {
  // A new GVariant is floating; sinking it here gives the posted function a reference of its own.
  // It drops that reference at the end even when there is no connection and nothing is sent.
  GVariant* owned = args != nullptr ? g_variant_ref_sink(args) : nullptr;
  loop_.Post([this, path, iface, signal, owned] {
    if (conn_ != nullptr) {
      g_dbus_connection_emit_signal(conn_, nullptr, path, iface, signal, owned, nullptr);
    }
    if (owned != nullptr) g_variant_unref(owned);
  });
}

void StatusNotifier::SetImage(const std::vector<uint8_t>& png) {
  // Decoding is the slow part and needs no shared state, so it runs before the lock is taken. A
  // picture that does not decode leaves the former one in place.
  Pixmap p = DecodePixmap(png);
  if (p.width == 0) return;
  {
    base::MutexLock lock(mu_);
    pixmap_ = std::move(p);
  }
  // The signal carries no picture. It is posted after the new one is stored, so a host that reads
  // IconPixmap in answer gets the new picture.
  Emit(kItemPath, kItemIface, "NewIcon", nullptr);
}

void StatusNotifier::SetText(const std::string& text) {
  {
    base::MutexLock lock(mu_);
    // An unchanged text sends no signal and so causes no reading by the host.
    if (text_ == text) return;
    text_ = text;
  }
  // Title and ToolTip are both built from text_, so a change has to announce both.
  Emit(kItemPath, kItemIface, "NewTitle", nullptr);
  Emit(kItemPath, kItemIface, "NewToolTip", nullptr);
}

void StatusNotifier::SetClick(std::function<void()> click) {
  base::MutexLock lock(mu_);
  click_ = std::move(click);
}

void StatusNotifier::SetMenu(std::vector<MenuRow> rows) {
  uint32_t revision;
  {
    base::MutexLock lock(mu_);
    rows_.clear();
    // Ids go on counting across menus, from 1, as 0 is the root. A first menu of four rows gets 1
    // to 4 and the next begins at 5, so a late click on 4 matches nothing.
    for (MenuRow& r : rows) rows_.push_back({next_id_++, std::move(r)});
    revision = ++revision_;
  }
  // Parent 0 tells the host that the whole menu changed, not one branch of it.
  Emit(kMenuPath, kMenuIface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
}

void StatusNotifier::ItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant*, GDBusMethodInvocation* call,
                              gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  // Each method is answered with an empty reply before anything else, so ContextMenu and Scroll
  // succeed without effect and the host does not wait for the click.
  g_dbus_method_invocation_return_value(call, nullptr);
  if (g_strcmp0(method, "Activate") != 0 && g_strcmp0(method, "SecondaryActivate") != 0) return;
  std::function<void()> click;
  {
    base::MutexLock lock(self->mu_);
    // Copied so that the call below runs without the lock; a click that calls SetClick or SetMenu
    // would otherwise block on mu_ for good.
    click = self->click_;
  }
  if (click) click();
}

GVariant* StatusNotifier::ItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  std::string n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(self->id_.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "IconName") return g_variant_new_string("");
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  // The properties above are constants or the const id_; those below read what the setters change.
  base::MutexLock lock(self->mu_);
  if (n == "Title") return g_variant_new_string(self->text_.c_str());
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  // Without a picture the array stays empty. Otherwise the bytes are copied into the reply, so a
  // later SetImage cannot alter it.
  if (self->pixmap_.width > 0) {
    g_variant_builder_add(&pixmaps, "(ii@ay)", self->pixmap_.width, self->pixmap_.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, self->pixmap_.argb.data(),
                                                    self->pixmap_.argb.size(), 1));
  }
  if (n == "IconPixmap") return g_variant_builder_end(&pixmaps);
  // The tooltip: no icon of its own, the text as its title.
  g_variant_builder_clear(&pixmaps);
  return g_variant_new("(s@a(iiay)ss)", "",
                       g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                       self->text_.c_str(), "");
}

// Returns a floating value that the caller must put into a container or sink. A separator has only
// its type; a check row adds its mark, with toggle-state 1 when checked and 0 when not.
GVariant* StatusNotifier::Properties(const Row& row) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  const MenuRow& r = row.row;
  if (r.kind == MenuRow::Kind::kSeparator) {
    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(r.label.c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (r.kind == MenuRow::Kind::kCheck) {
      g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(r.checked ? 1 : 0));
    }
  }
  return g_variant_builder_end(&b);
}

// Parent 0 gives the root with all rows as children; the id of a row gives that row with no
// children, as menus here have one level; an unknown id gives null, which GetLayout turns into an
// error.
GVariant* StatusNotifier::Layout(int32_t parent) {
  GVariantBuilder none;
  if (parent != 0) {
    for (const Row& r : rows_) {
      if (r.id != parent) continue;
      g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
      return g_variant_new("(i@a{sv}@av)", r.id, Properties(r), g_variant_builder_end(&none));
    }
    return nullptr;
  }
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const Row& r : rows_) {
    g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
    g_variant_builder_add(
        &children, "v",
        g_variant_new("(i@a{sv}@av)", r.id, Properties(r), g_variant_builder_end(&none)));
  }
  GVariantBuilder root;
  g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_new("(i@a{sv}@av)", 0, g_variant_builder_end(&root),
                       g_variant_builder_end(&children));
}

// Flips a check row under the lock and hands back a call with the new state: a checked row turns
// to false and click(false) is returned. The call owns copies of both, so it stays valid if the
// menu is replaced before it runs. Separators count as unknown ids.
std::function<void()> StatusNotifier::Clicked(int32_t id) {
  base::MutexLock lock(mu_);
  for (Row& r : rows_) {
    if (r.id != id || r.row.kind == MenuRow::Kind::kSeparator) continue;
    if (r.row.kind == MenuRow::Kind::kCheck) r.row.checked = !r.row.checked;
    if (!r.row.click) return {};
    return [click = r.row.click, state = r.row.checked] { click(state); };
  }
  return {};
}

void StatusNotifier::MenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant* args, GDBusMethodInvocation* call,
                              gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  std::string m = method;
  if (m == "GetLayout") {
    gint32 parent = 0, depth = 0;
    g_variant_get(args, "(ii^a&s)", &parent, &depth, nullptr);
    base::MutexLock lock(self->mu_);
    GVariant* layout = self->Layout(parent);
    // Read under the same lock as the layout; a SetMenu between the two would label old rows with
    // the new revision.
    uint32_t revision = self->revision_;
    lock.Unlock();
    if (layout == nullptr) {
      g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error.UnknownId",
                                                 "no such menu item");
      return;
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(u@(ia{sv}av))", revision, layout));
    return;
  }
  if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(args, "(ai^a&s)", &ids, nullptr);
    std::vector<int32_t> wanted;
    gint32 id;
    while (g_variant_iter_next(ids, "i", &id)) wanted.push_back(id);
    g_variant_iter_free(ids);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    {
      base::MutexLock lock(self->mu_);
      for (const Row& r : self->rows_) {
        // An empty list of ids asks for all rows. Otherwise the answer follows the order of the
        // menu, names a row once even if it was asked for twice, and leaves out ids it does not
        // have.
        bool asked = wanted.empty();
        for (int32_t w : wanted) asked = asked || w == r.id;
        if (asked) g_variant_builder_add(&b, "(i@a{sv})", r.id, self->Properties(r));
      }
    }
    g_dbus_method_invocation_return_value(call,
                                          g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
    return;
  }
  if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(args, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    {
      base::MutexLock lock(self->mu_);
      for (const Row& r : self->rows_) {
        if (r.id != id) continue;
        GVariant* props = g_variant_ref_sink(self->Properties(r));
        value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(props);
      }
    }
    // Reached for an unknown id as well as for a property the row lacks, such as toggle-state on a
    // plain item.
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error.UnknownId",
                                                 "no such menu item or property");
      return;
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
    return;
  }
  if (m == "Event" || m == "EventGroup") {
    // Gathered first and run after the reply, in the order of the events. Two clicks on one
    // checked row in a group give click(false) and then click(true), since each flips the state as
    // it is taken.
    std::vector<std::function<void()>> clicks;
    auto take = [&](gint32 id, const gchar* event) {
      // Hosts also report events such as hovering or opening; those change nothing here.
      if (g_strcmp0(event, "clicked") != 0) return;
      if (auto f = self->Clicked(id)) clicks.push_back(std::move(f));
    };
    if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(args, "(i&svu)", &id, &event, nullptr, nullptr);
      take(id, event);
      g_dbus_method_invocation_return_value(call, nullptr);
    } else {
      GVariantIter* events = nullptr;
      g_variant_get(args, "(a(isvu))", &events);
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        take(id, event);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    }
    for (auto& f : clicks) f();
    return;
  }
  if (m == "AboutToShow") {
    // False says the host's copy needs no refresh before it opens, as SetMenu announces each new
    // menu itself.
    g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    return;
  }
  // AboutToShowGroup: nothing needs an update, no id is in error.
  GVariant* empty[2] = {g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)};
  g_dbus_method_invocation_return_value(call, g_variant_new_tuple(empty, 2));
}

GVariant* StatusNotifier::MenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* name, GError**, gpointer) {
  std::string n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  // IconThemePath is the one declared property left, and it is an empty list.
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace tavry::desktop
