// Windows that stay above the others on X11, where GTK 4 has no call for it any more. GDK writes
// the window's _NET_WM_STATE itself as it maps it, so ours is added after each map: asked of the
// window manager (a hidden window is withdrawn and loses its state), and written on the window
// too, where no window manager runs to answer.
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
  Atom above = static_cast<Atom>(e.xclient.data.l[1]);
  XChangeProperty(w.display, w.xid, e.xclient.message_type, XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<unsigned char*>(&above), 1);
  XFlush(w.display);
}

}  // namespace tavry::appshell
