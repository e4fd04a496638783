// A native window showing one web view of the page's origin.
//
//   WindowOptions o;
//   o.title = "Tavry";
//   o.url = "/?hue=260";
//   Window& w = app.NewWindow(o);
//   w.handlers().closing = [] { return false; };   // true cancels the close
//
// Thread safety: a Window lives on the toolkit's main thread; every method REQUIRES it. Other
// threads reach a window through Application::RunOnMain and its id.
#ifndef TAVRY_APPSHELL_WINDOW_H_
#define TAVRY_APPSHELL_WINDOW_H_

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "theme/colour.h"

namespace tavry::appshell {

struct WindowOptions {
  std::string title;
  int width = 1200, height = 800;         // default size
  int min_width = 720, min_height = 480;  // minimum size
  bool maximised = true;                  // start state
  std::string url = "/";                  // a path of the page's origin, query allowed
  theme::Rgb background{255, 255, 255};   // painted before the page, opaque
  bool file_drop = true;
  bool hidden = false;
  bool frameless = false;  // no title bar or borders of the desktop's
  // Stays above other windows (on X11, _NET_WM_STATE_ABOVE; elsewhere as the compositor allows).
  bool above = false;
  // The window itself is see-through where the page paints nothing; `background` is then only
  // the page's.
  bool transparent = false;
};

struct WindowHandlers {
  // Answers true to cancel the close.
  std::function<bool()> closing;
  std::function<void(bool focused)> focus;
  // The page finished its first load.
  std::function<void()> ready;
  // Absolute paths of the dropped files and the drop position in the window.
  std::function<void(const std::vector<std::string>& paths, double x, double y)> files_dropped;
};

class Application;

// The id of the window showing this web view; 0 for a view that is not a window's.
ViewId ViewIdOf(WebKitWebView* view);

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  ViewId id() const { return id_; }
  WindowHandlers& handlers() { return handlers_; }

  void Show();
  void Hide();
  void Focus();
  void Maximise();
  void Unminimise();
  // Asks the window to close, as its close button does: the closing handler may cancel.
  void Close();

  bool IsVisible() const;
  bool IsFocused() const;
  bool IsMinimised() const;
  bool IsMaximised() const;

  void SetTitle(const std::string& title);
  // The native title, empty when it has none.
  std::string Title() const;

  GtkWindow* NativeHandle() const { return window_; }
  WebKitWebView* WebView() const { return view_; }

  // Sends the named event with its JSON arguments (an array) to this window's page.
  void Emit(const std::string& name, const Json& args);

 private:
  friend class Application;

  // The id of the window showing this web view; 0 for a view that is not a window's.
  ViewId ViewIdOf(WebKitWebView* view);
  Window(Application& app, ViewId id, const WindowOptions& options);

  static gboolean OnCloseRequest(GtkWindow*, gpointer self);
  static void OnActive(GObject*, GParamSpec*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void OnPageEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                  gpointer self);
  static gboolean OnDrop(GtkDropTarget*, const GValue*, double x, double y, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static void OnMapAbove(GtkWidget*, gpointer);

  Application& app_;
  const ViewId id_;
  GtkWindow* window_ = nullptr;                  // owned by GTK; this object dies with it
  WebKitWebView* view_ = nullptr;                // one reference of ours
  WebKitUserContentManager* content_ = nullptr;  // one reference of ours
  WindowHandlers handlers_;
  bool ready_ = false;
  // Set from the end of the page's process until the page loaded again.
  bool reloading_ = false;
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_WINDOW_H_
