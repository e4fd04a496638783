/*
 * Wraps one GTK window and the WebKit view that fills it, and links the page with the application.
 * The constructor builds both, connects the signals with `this` as their data, then starts the
 * load; the static callbacks cast that pointer back and run the owner's handlers under the
 * application's Guard. Page messages enter through OnScriptMessage and go to Dispatch, while
 * events leave through Emit. Destruction can start from either side: the destructor disconnects
 * before it destroys the window, and OnDestroy clears window_ before the application deletes this
 * object.
 */
#include "appshell/window.h"

#include <string>
#include <string_view>

#include "appshell/application.h"
#include "appshell/assets.h"
#include "appshell/bridge_script.h"
#include "appshell/json_text.h"
#include "base/log.h"

namespace tavry::appshell {
namespace {

constexpr char kViewIdKey[] = "tavry-view-id";
// Serves both as the CSS class and as the key that marks a display as done; the rule's text in
// AllowTransparent must name the same class.
constexpr char kTransparentClass[] = "tavry-transparent";

// The style that lets a transparent window's own background through, once per display.
void AllowTransparent(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  if (g_object_get_data(G_OBJECT(display), kTransparentClass) != nullptr) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window.tavry-transparent { background: transparent; }", -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Marks the display and hands it this reference to the provider, released along with the
  // display.
  g_object_set_data_full(G_OBJECT(display), kTransparentClass, css, g_object_unref);
}

// What the page is told of its process's end, and the log.
const char* EndedBecause(WebKitWebProcessTerminationReason reason) {
  // Every reason but the memory limit reads as "crashed"; OnPageEnded has already returned for an
  // end the program asked for.
  return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed";
}

// The page's address with "restarted=WHY" in its query, in place of an earlier one.
std::string AddressAfterEnd(std::string_view uri, std::string_view why) {
  // For "/a?x=1&restarted=crashed#top" and "memory": the path "/a" is copied, "?x=1" is kept, the
  // old mark is skipped, and "&restarted=memory" goes in before "#top". With no query, `sep` is
  // still '?', so "/a" becomes "/a?restarted=memory".
  const size_t hash = uri.find('#');
  const std::string_view path = uri.substr(0, hash);
  const size_t q = path.find('?');
  std::string out(path.substr(0, q));
  char sep = '?';
  for (std::string_view query = q == std::string_view::npos ? "" : path.substr(q + 1);
       !query.empty();) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    if (part.empty() || part.starts_with("restarted=")) continue;
    out += sep;
    out += part;
    sep = '&';
  }
  out += sep;
  out += "restarted=";
  out += why;
  if (hash != std::string_view::npos) out += uri.substr(hash);
  return out;
}

// The slash must follow the origin directly, so an address whose host merely begins with the same
// text, as "apple" does with "app", does not match. The bare origin without a slash does not match
// either.
bool OnOrigin(std::string_view uri) {
  std::string_view origin = kOrigin;
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
         uri[origin.size()] == '/';
}

// The caller owns the returned reference. Registering the channel with a reply is what makes the
// script's postMessage return a promise. The script goes into the top frame only, before the
// page's own scripts, so nested frames get no `window.tavry`.
WebKitUserContentManager* NewContent() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel,
                                                                         nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

}  // namespace

// A view that never had an id stored gives 0, the id of no window.
ViewId ViewIdOf(WebKitWebView* view) {
  return static_cast<ViewId>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kViewIdKey)));
}

Window::Window(Application& app, ViewId id, const WindowOptions& o) : app_(app), id_(id) {
  window_ = GTK_WINDOW(gtk_application_window_new(app.Native()));
  gtk_window_set_title(window_, o.title.c_str());
  gtk_window_set_default_size(window_, o.width, o.height);
  gtk_widget_set_size_request(GTK_WIDGET(window_), o.min_width, o.min_height);
  if (o.maximised) gtk_window_maximize(window_);
  if (o.frameless) gtk_window_set_decorated(window_, FALSE);
  if (o.transparent) {
    AllowTransparent(GTK_WIDGET(window_));
    gtk_widget_add_css_class(GTK_WIDGET(window_), kTransparentClass);
  }
  if (o.above) g_signal_connect(window_, "map", G_CALLBACK(OnMapAbove), nullptr);

  content_ = NewContent();
  // The context and the content manager can be set only while the view is being constructed, hence
  // g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_,
                                       "user-content-manager", content_, nullptr));
  g_object_set_data(G_OBJECT(view_), kViewIdKey, GUINT_TO_POINTER(id_));
  // Scales channels from 0 to 255 down to 0 to 1, so 51 becomes 0.2; alpha is fixed at 1.
  GdkRGBA bg = {o.background.r / 255.0f, o.background.g / 255.0f, o.background.b / 255.0f, 1};
  webkit_web_view_set_background_color(view_, &bg);
  // The window takes over the new view's floating reference, which makes the one added below this
  // object's own.
  gtk_window_set_child(window_, GTK_WIDGET(view_));
  // Kept alive past the window's destruction, which disposes the view first.
  g_object_ref(view_);

  g_signal_connect(window_, "close-request", G_CALLBACK(OnCloseRequest), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(OnActive), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnPageEnded), this);
  // The signal's detail must be the channel name registered in NewContent, or no message arrives
  // here.
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(OnScriptMessage), this);
  if (o.file_drop) {
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    // Before the web view's own handling, which would open the file as a page.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    g_signal_connect(drop, "drop", G_CALLBACK(OnDrop), this);
    // The widget takes ownership of the controller, so there is no unref.
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(drop));
  }

  // Comes after the connections, so that no signal of the first load is missed. A hidden window
  // loads its page too.
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + o.url).c_str());
  if (!o.hidden) gtk_window_present(window_);
}

Window::~Window() {
  // Disconnecting comes first: gtk_window_destroy emits "destroy", and OnDestroy would then have
  // the application delete this object a second time.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  // Null when OnDestroy led here, as the toolkit is then already destroying the window.
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
  }
  g_object_unref(content_);
  g_object_unref(view_);
}

void Window::Show() { gtk_widget_set_visible(GTK_WIDGET(window_), TRUE); }
void Window::Hide() { gtk_widget_set_visible(GTK_WIDGET(window_), FALSE); }
// Presenting also shows a hidden window, where Show only makes it visible.
void Window::Focus() { gtk_window_present(window_); }
void Window::Maximise() { gtk_window_maximize(window_); }
void Window::Unminimise() { gtk_window_unminimize(window_); }
// Goes through "close-request", so the closing handler can still cancel it, unlike the destructor.
void Window::Close() { gtk_window_close(window_); }

bool Window::IsVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::IsFocused() const { return gtk_window_is_active(window_); }
bool Window::IsMaximised() const { return gtk_window_is_maximized(window_); }

bool Window::IsMinimised() const {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  // A window not yet realized has no surface and counts as not minimised.
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return false;
  return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

void Window::SetTitle(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

std::string Window::Title() const {
  const char* t = gtk_window_get_title(window_);
  return t != nullptr ? t : "";
}

void Window::Emit(const std::string& name, const Json& args) {
  // The dispatcher spreads a list over the listeners' parameters, so a lone value is wrapped: 5 is
  // sent as [5]. An array is taken as the whole argument list; to pass one as a single argument,
  // wrap it in another.
  Json list = args.is_array() ? args : Json::array({args});
  // The leading test makes the event do nothing where the bridge script has not run. The name must
  // be valid UTF-8, since this dump throws otherwise.
  std::string script =
      "window.__tavryDispatch&&__tavryDispatch(" + Json(name).dump() + "," + JsonText(list) + ")";
  // Returns without waiting, and with no callback given the script's outcome is not reported.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean Window::OnCloseRequest(GtkWindow*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  bool cancel = false;
  if (w->handlers_.closing) w->app_.Guard([&] { cancel = w->handlers_.closing(); });
  // TRUE stops the toolkit from closing the window; without a closing handler it closes.
  return cancel;
}

void Window::OnActive(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  bool focused = w->IsFocused();
  // The signal fires on gaining and on losing focus. The application hears of gains only, the
  // focus handler of both.
  if (focused) w->app_.Focused(w->id_);
  if (w->handlers_.focus) w->app_.Guard([&] { w->handlers_.focus(focused); });
}

void Window::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Cleared by each finished load, so a later end of the process earns a reload again, whereas
  // ready_ lets the ready handler run once in the window's life.
  w->reloading_ = false;
  if (w->ready_) return;
  w->ready_ = true;
  if (w->handlers_.ready) w->app_.Guard(w->handlers_.ready);
}

void Window::OnPageEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                         gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A page that ends again before its reload finished would end for ever: it is left ended.
  if (w->reloading_) {
    base::Logf("[window] the page's process ended again ({}) before it was back",
               EndedBecause(reason));
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !OnOrigin(uri)) return;
  // Set before the load begins, and only when a reload really follows; an end before OnLoadChanged
  // clears it stops at the test above.
  w->reloading_ = true;
  base::Logf("[window] the page's process ended ({}); the page is reloaded", EndedBecause(reason));
  // The page's listeners may not stand yet when its load ends, so its address tells it.
  webkit_web_view_load_uri(view, AddressAfterEnd(uri, EndedBecause(reason)).c_str());
}

// FALSE leaves the decision to WebKit; TRUE says it was made here, so every path returning TRUE
// must first settle `decision`.
gboolean Window::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

    if (uri != nullptr && OnOrigin(uri)) {
      // Starts at the character after the origin, so the path keeps its leading slash, and any
      // query or fragment with it.
      std::string path(uri + std::string_view(kOrigin).size());
      if (!w->app_.Sandboxed(path)) return FALSE;
    }
  }
  // Off the origin, an attachment as the page, or a new window: links leave through the
  // program's own opener, never inside a window of the page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Null refuses the request for a new view, so a script's window.open gets no window.
GtkWidget* Window::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean Window::OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<Window*>(self);
  const char* uri = webkit_web_view_get_uri(w->view_);
  // The bridge posts JSON text, so anything but a string is refused, as is a message while the
  // view's address is off the origin. The page's promise then rejects with this error.
  if (uri == nullptr || !OnOrigin(uri) || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge refused the message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  // Dispatch gets the script context along with the reply, as reply values belong to a context.
  w->app_.Dispatch(w->id_, message, jsc_value_get_context(value), reply);
  return TRUE;
}

gboolean Window::OnDrop(GtkDropTarget*, const GValue* value, double x, double y, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  std::vector<std::string> paths;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* files = gdk_file_list_get_files(list);
  for (GSList* f = files; f != nullptr; f = f->next) {
    char* path = g_file_get_path(G_FILE(f->data));
    // Files without a local path, such as some remote ones, are skipped; if none is left the drop
    // is refused.
    if (path != nullptr) paths.emplace_back(path);
    g_free(path);
  }
  // Frees the list cells only; the files still belong to the dropped value.
  g_slist_free(files);
  if (paths.empty()) return FALSE;
  if (w->handlers_.files_dropped) {
    w->app_.Guard([&] { w->handlers_.files_dropped(paths, x, y); });
  }
  // Accepted even with no handler set, so the web view does not get the drop.
  return TRUE;
}

void Window::OnDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  // Cleared first, so that the destructor run by Forget does not destroy the window again. Nothing
  // may touch `w` after that call.
  w->window_ = nullptr;
  w->app_.Forget(w->id_);  // deletes w
}

}  // namespace tavry::appshell
