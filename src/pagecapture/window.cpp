// The window half of a capture: the window, its isolated web view, the settle waits, grows and
// probe, and the print to a file. A record lives while anything that will call back into it
// (the window, a script evaluation, a timer, an idle call) holds it.

#include "pagecapture/window.h"

#include <glib/gi18n.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "pagecapture/filter_proxy.h"

namespace tavry::pagecapture {
namespace {

// A single expression, so its value is the answer of the evaluation. A document without a body
// counts 0 for it and the root's height decides.
constexpr std::string_view kMeasure =
    "Math.max(document.documentElement.scrollHeight,document.body?document.body.scrollHeight:0)";

// All state of one capture. The steps hand it on through main loop callbacks, so each callback has
// to check `finished` before going on: the capture may have ended between asking and being
// answered.
struct Record {
  WindowArgs a;
  GtkWidget* window = nullptr;
  // Borrowed from the widget tree under the window. End's teardown sets it to null before the
  // window goes, and Evaluate then does nothing.
  WebKitWebView* view = nullptr;
  // An owned reference, given back in End's teardown.
  WebKitPrintOperation* print = nullptr;
  bool printing = false;  // between the print's start and its "finished"
  // The view's network session loads through this proxy, so it must exist before IsolatedView
  // runs; it goes with the record, after the window.
  std::unique_ptr<FilterProxy> proxy;
  std::string out;
  double paper_width = 0, paper_height = 0;
  // Filled by PrintFailed and reported by End, which uses it only when it is given no failure of
  // its own.
  std::optional<std::string> print_failure;
  int view_height = 0;
  int64_t settle_start = 0, last_change = 0;  // monotonic µs
  int ceiling_ms = 0;
  // Empty until the first answer of a settle wait, so that this answer counts as a change whatever
  // it says.
  std::optional<std::string> last_answer;
  // Set once a settle wait has ended, settled or not. From then on a height that fits the view
  // leads to the probe and not to another wait.
  bool final = false;
  int grows_left = 0;
  // The height before the probe, not cut to max_height, so it may be larger than the view ever
  // was.
  double full_height = 0;
  bool probed = false;
  // 0 when no timer is pending, so that End does not remove a source that is already gone.
  guint deadline_timer = 0;
  bool finished = false;
  bool loaded = false;
  // The first hold belongs to the window and is returned by WindowGone. Every further Hold needs
  // exactly one Release.
  int holds = 1;
};

// An entry stays until the last Release, so a finished capture can still be found here and callers
// must check `finished`. The map itself is not destroyed at exit.
std::map<uint32_t, Record*>& Records() {
  static auto* records = new std::map<uint32_t, Record*>;
  return *records;
}

void Hold(Record* r) { r->holds++; }

// May delete the record, so a caller must not touch it afterwards unless it has another hold.
void Release(Record* r) {
  if (--r->holds > 0) return;
  Records().erase(r->a.id);
  delete r;
}

struct Pending {
  Record* r;
  std::function<void(Record*)> f;
};

// The hold is not returned here: GLib runs DropPending when it removes the source.
gboolean RunPending(gpointer p) {
  auto* pending = static_cast<Pending*>(p);
  pending->f(pending->r);
  return G_SOURCE_REMOVE;
}

// GLib calls this once when the source goes, whether it fired or was removed early, so the hold is
// returned exactly once either way.
void DropPending(gpointer p) {
  auto* pending = static_cast<Pending*>(p);
  Release(pending->r);
  delete pending;
}

// Runs `f` after `ms` (at the next idle moment for 0), holding the record until then.
guint Later(Record* r, int ms, std::function<void(Record*)> f) {
  Hold(r);
  auto* p = new Pending{r, std::move(f)};
  if (ms <= 0) return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, RunPending, p, DropPending);
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), RunPending, p, DropPending);
}

using Answer = std::function<void(Record*, JSCValue* value, const GError* err)>;

struct Evaluation {
  Record* r;
  Answer f;
};

// Takes over the Evaluation made by Evaluate. The value and the error are freed after the
// callback, which may only borrow them, and the hold is returned last because that may delete the
// record.
void Answered(GObject* view, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Evaluation> e(static_cast<Evaluation*>(data));
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
  e->f(e->r, value, err);
  if (value != nullptr) g_object_unref(value);
  if (err != nullptr) g_error_free(err);
  Release(e->r);
}

// Evaluates `script` in the capture's own script world.
void Evaluate(Record* r, std::string_view script, Answer f) {
  // After teardown the callback is dropped without being called, so nothing may depend on an
  // answer arriving. No hold has been taken at this point.
  if (r->view == nullptr) return;
  Hold(r);
  webkit_web_view_evaluate_javascript(r->view, script.data(), static_cast<gssize>(script.size()),
                                      r->a.world.c_str(), nullptr, nullptr, Answered,
                                      new Evaluation{r, std::move(f)});
}

std::string Reason(const GError* err) {
  return err != nullptr && err->message != nullptr && *err->message != '\0' ? err->message
                                                                            : "no reason given";
}

// GTK's print-to-file printer lists what it wrote among the person's recent files; a capture's
// temporary PDF does not belong there. The setting is the display's, so it is off while any
// capture prints and as it was before once none does.
void HideFromRecentFiles(bool printing) {
  // Counts running prints. With two overlapping captures the count goes 0, 1, 2, 1, 0: the setting
  // is saved and switched off at the first step and restored at the last. Each call with true
  // therefore needs exactly one with false, or the setting stays off or is restored too early.
  static int printers = 0;
  static gboolean before = TRUE;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if (printing && printers++ == 0) {
    g_object_get(settings, "gtk-recent-files-enabled", &before, nullptr);
    g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  } else if (!printing && --printers == 0) {
    g_object_set(settings, "gtk-recent-files-enabled", before, nullptr);
  }
}

// The single way a capture ends. Only the first call counts, so a cancel, the deadline and a
// finished print may race and still just one result is reported. The result goes out at once,
// while the window is taken down later.
void End(Record* r, std::optional<std::string> failure) {
  if (r->finished) return;
  r->finished = true;
  if (r->deadline_timer != 0) {
    // Removing the source also returns the timer's hold; the window's own hold keeps the record
    // alive here.
    g_source_remove(r->deadline_timer);
    r->deadline_timer = 0;
  }
  // Read before teardown, since the title belongs to the view.
  const char* title = r->view != nullptr ? webkit_web_view_get_title(r->view) : nullptr;
  if (!failure) failure = r->print_failure;
  OnDone(r->a.id, failure, title != nullptr ? title : "");
  // End is often called from a signal handler of the window, the view or the print operation, so
  // these are destroyed from an idle call, when that handler has returned. The idle call's own
  // hold keeps the record alive while the window's hold is returned inside gtk_window_destroy.
  Later(r, 0, [](Record* r) {
    if (r->print != nullptr) {
      // The handlers carry the record without a hold, so they must be cut off before it can be
      // deleted.
      g_signal_handlers_disconnect_by_data(r->print, r);
      g_clear_object(&r->print);
    }
    // With its handler disconnected, PrintFinished can no longer do this for a print still under
    // way. The exchange keeps it from being counted twice.
    if (std::exchange(r->printing, false)) HideFromRecentFiles(false);
    r->view = nullptr;
    if (r->window != nullptr) gtk_window_destroy(GTK_WINDOW(std::exchange(r->window, nullptr)));
  });
}

void Cancel(Record* r) { End(r, std::string(kCanceled)); }

void Measure(Record* r);

// One poll of the settle wait. With quiet_ms at 500, an answer "0,40,12,0,0,3000" that stays the
// same for 500 ms ends the wait as settled. A change in any of the six numbers, the height
// included, starts the quiet time again. A page that stays at "1" is left at the ceiling.
void AskSettle(Record* r) {
  if (r->finished) return;
  Evaluate(r, r->a.settle_script, [](Record* r, JSCValue* value, const GError*) {
    if (r->finished) return;
    int64_t now = g_get_monotonic_time();
    // A failed evaluation leaves the last answer and its time as they were. If none succeeds, only
    // the ceiling ends the wait.
    if (value != nullptr) {
      char* text = jsc_value_to_string(value);
      std::string answer = text != nullptr ? text : "";
      g_free(text);
      if (answer != r->last_answer) {
        r->last_answer = std::move(answer);
        r->last_change = now;
      }
    }
    int64_t waited_ms = (now - r->settle_start) / 1000;
    if (r->last_answer && r->last_answer->starts_with('0') &&
        now - r->last_change >= int64_t{r->a.quiet_ms} * 1000) {
      OnStage(r->a.id, "settled", static_cast<double>(waited_ms));
    } else if (waited_ms >= r->ceiling_ms) {
      OnStage(r->a.id, "ceiling", static_cast<double>(waited_ms));
    } else {
      // The next poll is set only after this answer, so the polls of one wait do not overlap
      // however slow the page is.
      Later(r, r->a.poll_interval_ms, AskSettle);
      return;
    }
    r->final = true;
    Measure(r);
  });
}

// Starts a fresh wait, with the clock and the quiet time both reset. Forgetting the last answer
// means a quiet spell before a resize does not count towards the one after it.
void StartSettle(Record* r, int ceiling_ms) {
  r->ceiling_ms = ceiling_ms;
  r->settle_start = r->last_change = g_get_monotonic_time();
  r->last_answer.reset();
  Later(r, 0, AskSettle);
}

void SizeView(Record* r, int height) {
  gtk_widget_set_size_request(GTK_WIDGET(r->view), r->a.width, height);
}

// Shrinks the view and measures once more after a pause for layout. Setting `probed` sends that
// measurement out through OnMeasured, together with the height kept here, so the receiver can tell
// whether the page's height follows the view.
void Probe(Record* r, double h) {
  r->probed = true;
  r->full_height = h;
  SizeView(r, r->a.probe_height);
  Later(r, r->a.probe_wait_ms, Measure);
}

// Chooses the next step from a height. Take a view of 800, max_height 16000 and two grows. A
// height of 5000 grows the view to 5000 and waits; 5200 then grows it again and waits; 5200 once
// more fits, and as a wait has ended the probe follows. A page that fits from the start gets the
// wait after loading first.
void Measured(Record* r, double h) {
  OnStage(r->a.id, "measured", h);
  if (r->probed) {
    OnMeasured(r->a.id, r->full_height, h);
    return;
  }
  // The cap is applied before the cast, because a double too large for an int must not be
  // converted.
  int height = static_cast<int>(std::min(h, static_cast<double>(r->a.max_height)));
  if (height > r->view_height) {
    if (r->grows_left <= 0) return Probe(r, h);
    r->grows_left--;
    SizeView(r, height);
    r->view_height = height;
    return StartSettle(r, r->a.ceiling_after_grow_ms);
  }
  if (!r->final) return StartSettle(r, r->a.ceiling_after_load_ms);
  r->grows_left = 0;
  Probe(r, h);
}

// The height is asked in the capture's own world, where the page cannot redefine scrollHeight.
void Measure(Record* r) {
  if (r->finished) return;
  Evaluate(r, kMeasure, [](Record* r, JSCValue* value, const GError* err) {
    if (r->finished) return;
    // A script that throws gives no value, for example when there is no document element.
    if (value == nullptr) return End(r, "the page could not be measured: " + Reason(err));
    double h = jsc_value_to_double(value);
    // A result that is not a number converts to NaN and is caught here.
    if (!std::isfinite(h))
      return End(r, "the page could not be measured: the height is not finite");
    // At least 1, so an empty page still has a height that can be used as a size.
    Measured(r, std::max(h, 1.0));
  });
}

// Only notes the reason. WebKit sends "finished" after "failed", and PrintFinished then ends the
// capture with it.
void PrintFailed(WebKitPrintOperation*, GError* err, gpointer data) {
  static_cast<Record*>(data)->print_failure = "the page could not be printed: " + Reason(err);
}

void PrintFinished(WebKitPrintOperation*, gpointer data) {
  auto* r = static_cast<Record*>(data);
  // Cleared before End, so that its teardown does not hand the recent files setting back a second
  // time.
  r->printing = false;
  HideFromRecentFiles(false);
  End(r, {});
}

// Needs the path and paper size that PrintWindow stored. The paper is given in points, 72 to the
// inch, and with no margins the whole sheet can be printed on: 600 by 4000 makes a page of exactly
// that size.
void Print(Record* r) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  // The file printer is chosen by its name, which GTK translates, so the name is looked up in
  // GTK's own catalogue to match in any language.
  gtk_print_settings_set_printer(settings, g_dgettext("gtk40", "Print to File"));
  gchar* uri = g_filename_to_uri(r->out.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI,
                         uri != nullptr ? uri : ("file://" + r->out).c_str());
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GtkPaperSize* paper = gtk_paper_size_new_custom("tavry-web-capture", "Tavry web capture",
                                                  r->paper_width, r->paper_height, GTK_UNIT_POINTS);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);
  r->print = webkit_print_operation_new(r->view);
  webkit_print_operation_set_print_settings(r->print, settings);
  webkit_print_operation_set_page_setup(r->print, setup);
  g_signal_connect(r->print, "failed", G_CALLBACK(PrintFailed), r);
  g_signal_connect(r->print, "finished", G_CALLBACK(PrintFinished), r);
  r->printing = true;
  // Done before the print starts, as the setting has to be off by the time the file is written.
  HideFromRecentFiles(true);
  webkit_print_operation_print(r->print);
  // The operation and the page setup keep what they need, so the local references can go at once.
  gtk_paper_size_free(paper);
  g_object_unref(setup);
  g_object_unref(settings);
}

// ---- Isolation of the view ----

// Pages, and the documents frames make of their own; never files or other schemes.
bool WebScheme(const char* uri) {
  if (uri == nullptr) return false;
  const char* scheme = g_uri_peek_scheme(uri);  // lower case
  if (scheme == nullptr) return false;
  for (std::string_view web : {"http", "https", "about", "data", "blob"}) {
    if (web == scheme) return true;
  }
  return false;
}

// TRUE means the decision was made here, FALSE leaves it to WebKit's default handling. Each
// ignored decision must therefore return TRUE.
gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      if (!WebScheme(webkit_uri_request_get_uri(req))) {
        webkit_policy_decision_ignore(d);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(d);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What the view cannot show would become a download.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(d))) {
        webkit_policy_decision_ignore(d);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

GtkWidget* RefuseWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* req, gpointer) {
  webkit_permission_request_deny(req);
  return TRUE;
}

// Connected to the session, so it also stops a download that did not come through DecidePolicy's
// response case.
void CancelDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// Builds a view that shares no cookies or cache with other views. The session, context and script
// manager must be passed at construction. The view comes back with a floating reference, which its
// container takes over in Veiled.
WebKitWebView* IsolatedView(Record* r) {
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(r->proxy->Address().c_str(), nullptr);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  g_signal_connect(session, "download-started", G_CALLBACK(CancelDownload), nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  // Injected at document start, so the observers count from the beginning of the load. AskSettle
  // evaluates the same script in the same world and so finds these counters.
  WebKitUserScript* settle = webkit_user_script_new_for_world(
      r->a.settle_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, r->a.world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, settle);
  webkit_user_script_unref(settle);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-webrtc", FALSE, "enable-media-stream", FALSE, "enable-webaudio", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      "print-backgrounds", TRUE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                            "web-context", context, "user-content-manager", scripts,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(scripts);
  g_object_unref(context);
  g_object_unref(session);
  g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(RefuseWindow), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
  return view;
}

// ---- The window ----

void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* r = static_cast<Record*>(data);
  // Only the first finished load starts the measuring; a page that later navigates by itself does
  // not start a second chain. WebKit also reports a finish after a failed load, which `finished`
  // filters out.
  if (event != WEBKIT_LOAD_FINISHED || r->finished || r->loaded) return;
  r->loaded = true;
  OnStage(r->a.id, "loaded", 0);
  Measure(r);
}

gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* err, gpointer data) {
  End(static_cast<Record*>(data), "the page could not be loaded: " + Reason(err));
  // TRUE keeps WebKit from loading its own error page.
  return TRUE;
}

gboolean CloseRequested(GtkWindow*, gpointer data) {
  Cancel(static_cast<Record*>(data));
  // TRUE stops GTK from destroying the window at once; End's teardown does it.
  return TRUE;
}

gboolean KeyPressed(GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer data) {
  if (key != GDK_KEY_Escape) return FALSE;
  Cancel(static_cast<Record*>(data));
  return TRUE;
}

void CloseClicked(GtkButton*, gpointer data) { Cancel(static_cast<Record*>(data)); }

void WindowGone(GtkWidget*, gpointer data) { Release(static_cast<Record*>(data)); }

// One provider serves the whole display, and loading replaces its earlier rules, so the latest
// colours also apply to capture windows already open. Without a spinner colour the spinner and
// close button take the veil's colour and cannot be told from it.
void StyleCaptures(const std::string& veil, const std::string& spinner) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(p),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  const std::string& mark = spinner.empty() ? veil : spinner;
  std::string css = ".tavry-capture-veil{background:" + veil +
                    ";}.tavry-capture-veil spinner{color:" + mark +
                    ";min-width:48px;min-height:48px;}.tavry-capture-close{color:" + mark + ";}";
  gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
}

// Stacks the view in a scroller, the veil over it and the close button on top; later overlays lie
// above earlier ones. The scroller lets the view be thousands of pixels tall without the window
// growing with it. The window handle lets the undecorated window be dragged by its veil.
GtkWidget* Veiled(Record* r) {
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(r->view));
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), scroller);

  GtkWidget* veil = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(veil, "tavry-capture-veil");
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_widget_set_hexpand(spinner, TRUE);
  gtk_widget_set_vexpand(spinner, TRUE);
  gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(veil), spinner);
  GtkWidget* handle = gtk_window_handle_new();
  gtk_window_handle_set_child(GTK_WINDOW_HANDLE(handle), veil);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), handle);

  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(close, "tavry-capture-close");
  gtk_widget_add_css_class(close, "circular");
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  gtk_widget_set_valign(close, GTK_ALIGN_START);
  gtk_widget_set_margin_top(close, 10);
  gtk_widget_set_margin_end(close, 10);
  gtk_widget_set_focusable(close, FALSE);
  g_signal_connect(close, "clicked", G_CALLBACK(CloseClicked), r);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), close);
  return overlay;
}

void MakeWindow(Record* r) {
  r->view = IsolatedView(r);
  SizeView(r, r->view_height);
  r->window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(r->window), r->a.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(r->window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(r->window), 900, 680);
  gtk_window_set_child(GTK_WINDOW(r->window), Veiled(r));
  g_signal_connect(r->window, "close-request", G_CALLBACK(CloseRequested), r);
  // From here on the window holds the record's first hold, returned when it is destroyed.
  g_signal_connect(r->window, "destroy", G_CALLBACK(WindowGone), r);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(KeyPressed), r);
  gtk_widget_add_controller(r->window, keys);
  g_signal_connect(r->view, "load-changed", G_CALLBACK(LoadChanged), r);
  g_signal_connect(r->view, "load-failed", G_CALLBACK(LoadFailed), r);
}

}  // namespace

// If the proxy does not start, the failure is reported before any record or window exists,
// possibly before this call returns. Otherwise everything is registered and connected before the
// load begins, so no signal is missed.
void BeginWindow(const WindowArgs& a) {
  if (!a.veil.empty()) StyleCaptures(a.veil, a.spinner);
  base::Result<std::unique_ptr<FilterProxy>> proxy = FilterProxy::Start(TypedHostOf(a.url));
  if (!proxy.ok()) {
    OnDone(a.id, "the page could not be loaded: " + proxy.error().Text(), "");
    return;
  }
  auto* r = new Record;
  r->a = a;
  r->proxy = std::move(*proxy);
  r->view_height = a.view_height;
  r->grows_left = a.grows;
  Records()[a.id] = r;
  MakeWindow(r);
  // The timer's hold, returned by the last argument below whether the timer fires or End removes
  // it.
  Hold(r);
  r->deadline_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(a.deadline_ms, 1)),
      [](gpointer data) {
        auto* r = static_cast<Record*>(data);
        // Cleared first, so that End does not remove the source whose callback is running.
        r->deadline_timer = 0;
        End(r, "the page did not finish in time");
        return G_SOURCE_REMOVE;
      },
      r, [](gpointer data) { Release(static_cast<Record*>(data)); });
  gtk_window_present(GTK_WINDOW(r->window));
  webkit_web_view_load_uri(r->view, a.url.c_str());
}

// An unknown or finished capture is passed over silently, its result having gone out if it ended.
// The path and sizes are copied into the record because printing starts only after the script has
// answered.
void PrintWindow(uint32_t id, double paper_width, double paper_height, const std::string& out,
                 std::string_view keep_scheme) {
  auto it = Records().find(id);
  if (it == Records().end() || it->second->finished) return;
  Record* r = it->second;
  OnStage(id, "print", paper_height);
  r->out = out;
  r->paper_width = paper_width;
  r->paper_height = paper_height;
  Evaluate(r, keep_scheme, [](Record* r, JSCValue* value, const GError*) {
    if (r->finished) return;
    // A script that fails does not stop the print; the page is then printed with whatever colours
    // it has.
    if (value != nullptr) OnStage(r->a.id, "kept-scheme", jsc_value_to_double(value));
    Print(r);
  });
}

}  // namespace tavry::pagecapture
