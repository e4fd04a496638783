/*
 * Hands the path to GIO's trash call and turns a failure into the program's own error.
 */
#include "desktop/desktop_trash.h"

#include <gio/gio.h>

namespace tavry::desktop {

base::Result<void> MoveToTrash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  const bool moved = g_file_trash(file, nullptr, &err);
  g_object_unref(file);
  if (moved) return {};
  // Copies the message before g_error_free releases it.
  std::string text = "moving " + path + " to the trash: " + (err ? err->message : "failed");
  if (err) g_error_free(err);
  return base::Error::New(text);
}

}  // namespace tavry::desktop
