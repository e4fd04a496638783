// The GTK side: only these two functions touch the clipboard, always on the main thread.
#include <gdk/gdk.h>

#include "base/secret.h"
#include "secretclip/secretclip.h"

namespace {

constexpr char kTextType[] = "text/plain;charset=utf-8";
constexpr char kHintType[] = "x-kde-passwordManagerHint";
constexpr char kHint[] = "secret";

GdkContentProvider* kept = nullptr;  // main thread only

// The copy of the text is wiped when the clipboard lets go of it.
struct TextCopy {
  char* data;
  size_t length;
};

void WipeAndFree(gpointer p) {
  auto* copy = static_cast<TextCopy*>(p);
  tavry::base::Wipe(copy->data, copy->length);
  g_free(copy->data);
  delete copy;
}

}  // namespace

extern "C" int tavry_secret_copy(const char* text, size_t length) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return -1;
  GdkClipboard* clipboard = gdk_display_get_clipboard(display);

  auto* copy = new TextCopy{static_cast<char*>(g_memdup2(text, length)), length};
  GBytes* text_bytes = g_bytes_new_with_free_func(copy->data, length, WipeAndFree, copy);
  GBytes* hint_bytes = g_bytes_new_static(kHint, sizeof(kHint) - 1);
  GdkContentProvider* parts[2] = {
      gdk_content_provider_new_for_bytes(kTextType, text_bytes),
      gdk_content_provider_new_for_bytes(kHintType, hint_bytes),
  };
  GdkContentProvider* content = gdk_content_provider_new_union(parts, 2);
  g_bytes_unref(text_bytes);
  g_bytes_unref(hint_bytes);

  if (!gdk_clipboard_set_content(clipboard, content)) {
    // Keep the earlier content kept: its pending clearing must still find it on the clipboard.
    g_object_unref(content);
    return -1;
  }
  if (kept != nullptr) g_object_unref(kept);
  kept = content;
  return 0;
}

extern "C" void tavry_secret_clear(void) {
  if (kept == nullptr) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr) {
    GdkClipboard* clipboard = gdk_display_get_clipboard(display);
    if (gdk_clipboard_get_content(clipboard) == kept) gdk_clipboard_set_content(clipboard, nullptr);
  }
  g_object_unref(kept);
  kept = nullptr;
}
