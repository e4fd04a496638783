// The native side of the title bar: a header bar for every window GTK adds to the application, one
// CSS provider for the display holding the whole sheet, and small probes of a native window.
//
// Thread safety: none of its own; every function REQUIRES the toolkit's main thread. Sheets passed
// in are NUL-terminated texts made with g_strdup, whose ownership passes to this module.
#ifndef TAVRY_TAVRY_SHELL_TITLEBAR_NATIVE_H_
#define TAVRY_TAVRY_SHELL_TITLEBAR_NATIVE_H_

#include <gtk/gtk.h>

extern "C" {
// Stores the sheet and gives every window the application adds from now on a header bar with the
// classes "default-decoration" and "zov-titlebar". 1 when hooked; 0 (the sheet freed) when the
// process has no GTK application yet.
int zov_hook_titlebar(char* sheet);
// The "window-added" handler: a window that already has a title bar keeps it. The first window
// with a display installs the provider (at GTK's application priority) with the stored sheet.
void zov_hook_titlebar_callback(GtkApplication* app, GtkWindow* window, gpointer);
// Replaces the stored sheet and, once the provider exists, its rules. A null sheet is ignored.
void zov_set_titlebar_css(char* sheet);
// Adds the CSS class to the window; nothing when either is missing.
void zov_tag_window(GtkWindow* window, const char* css_class);
// 1 when the window's toplevel surface has the suspended state; 0 without a surface.
int zov_window_suspended(GtkWindow* window);
// The window's title, or "" when it has none. Owned by the window.
const char* zov_window_title(GtkWindow* window);
// The default web context caches as a document viewer.
void zov_set_cache_model(void);
}

#endif  // TAVRY_TAVRY_SHELL_TITLEBAR_NATIVE_H_
