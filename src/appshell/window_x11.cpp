// Windows that stay above the others on X11, where GTK 4 has no call for it any more: the state
// _NET_WM_STATE_ABOVE is written on the window before it is first mapped (what a window manager
// reads when it takes the window in) and asked for again of the window manager on every map,
// since a hidden window is withdrawn and loses its state.
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

#include "appshell/window.h"

namespace tavry::appshell {
namespace {

struct X11Window {
  Display* display = nullptr;
  ::Window xid = 0;
};

X11Window X11Of(GtkWidget* widget) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return {};
  GdkDisplay* display = gdk_surface_get_display(surface);
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  return {gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface)};
}

}  // namespace

void Window::OnRealizeAbove(GtkWidget* widget, gpointer) {
  X11Window w = X11Of(widget);
  if (w.display == nullptr) return;
  Atom state = XInternAtom(w.display, "_NET_WM_STATE", False);
  Atom above = XInternAtom(w.display, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(w.display, w.xid, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), 1);
}

void Window::OnMapAbove(GtkWidget* widget, gpointer) {
  X11Window w = X11Of(widget);
  if (w.display == nullptr) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.xid;
  e.xclient.message_type = XInternAtom(w.display, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(w.display, "_NET_WM_STATE_ABOVE", False));
  e.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(w.display, DefaultRootWindow(w.display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(w.display);
}

}  // namespace tavry::appshell
