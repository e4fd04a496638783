/*
 * Keeps the current sheet and feeds it to GTK through a single CSS provider. Hooking stores the
 * sheet and connects the window handler; the provider is made later, when a window brings a
 * display. Until then a new sheet is merely stored, and the handler loads whichever one is
 * current.
 */
#include "tavry/shell/titlebar_native.h"

#include <webkit/webkit.h>

namespace {

// The module's state for the whole process; the main thread is its only user.
char* g_sheet = nullptr;
// Null until the first install; zov_set_titlebar_css uses that to tell whether there are rules to
// replace.
GtkCssProvider* g_provider = nullptr;
bool g_installed = false;

// GTK 4.8 has no name for it, but reports it once the compositor suspends a window.
constexpr unsigned kSuspendedState = 1u << 16;

// Takes ownership of the text. It must be a separate allocation from the stored one, which is
// freed first.
void Store(char* sheet) {
  g_free(g_sheet);
  g_sheet = sheet;
}

}  // namespace

extern "C" {

int zov_hook_titlebar(char* sheet) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) {
    g_free(sheet);
    return 0;
  }
  Store(sheet);
  g_signal_connect(app, "window-added", G_CALLBACK(zov_hook_titlebar_callback), nullptr);
  return 1;
}

void zov_hook_titlebar_callback(GtkApplication*, GtkWindow* window, gpointer) {
  if (window == nullptr || gtk_window_get_titlebar(window) != nullptr) return;
  GtkWidget* bar = gtk_header_bar_new();
  gtk_widget_add_css_class(bar, "default-decoration");
  gtk_widget_add_css_class(bar, "zov-titlebar");
  gtk_window_set_titlebar(window, bar);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // The bar is set before this check, so later windows get theirs although the provider exists. If
  // the display or the sheet is missing, the next window tries again.
  if (g_installed || display == nullptr || g_sheet == nullptr) return;
  g_provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(g_provider, g_sheet, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(g_provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_installed = true;
}

void zov_set_titlebar_css(char* sheet) {
  if (sheet == nullptr) return;
  Store(sheet);
  // Loading drops the provider's earlier rules, which is why callers pass a whole sheet.
  if (g_provider != nullptr) gtk_css_provider_load_from_data(g_provider, g_sheet, -1);
}

void zov_tag_window(GtkWindow* window, const char* css_class) {
  if (window == nullptr || css_class == nullptr) return;
  gtk_widget_add_css_class(GTK_WIDGET(window), css_class);
}

int zov_window_suspended(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // A window has no surface before it is realized.
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return 0;
  // Comparing with 0 reduces the masked bit, 65536 when set, to 1.
  return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & kSuspendedState) != 0;
}

const char* zov_window_title(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  return title != nullptr ? title : "";
}

void zov_set_cache_model(void) {
  webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // extern "C"
