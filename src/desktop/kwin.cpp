/*
 * Raises a window by handing KWin a small JavaScript file over the session bus. KWinActivate picks
 * a folder, writes the text built by KWinScript under a fresh name, lets RunScript load, run and
 * unload it, and then deletes what it created. The file has to exist until RunScript returns,
 * because KWin is given its path and not its text. Failures along the way end in a plain false,
 * with no error detail kept.
 */
#include "desktop/kwin.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/json_writer.h"

namespace tavry::desktop {
namespace {

constexpr int kCallMs = 2000;
constexpr char kKWinName[] = "org.kde.KWin";

// Together with the process id this gives each call its own script name, so concurrent calls
// neither collide on the file nor unload each other's script.
std::atomic<uint64_t> script_counter{0};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The folder the script goes in and whether it is ours to remove afterwards; empty on failure.
std::pair<std::string, bool> ScriptFolder() {
  std::string runtime = Env("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return {runtime, false};
  std::string tmp = Env("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  std::string pattern = tmp + "/tavry-kwin-XXXXXX";
  // mkdtemp creates the folder with mode 0700 and replaces the X's in place, so from here on
  // pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) return {"", false};
  return {pattern, true};
}

bool WriteScript(const std::string& path, const std::string& text) {
  // O_EXCL makes an existing file or link of that name an error instead of something to write
  // through.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
  // retried; another failure removes the partial file.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

// Returns a reply the caller must unref, or null on an error, a timeout or a reply of another type
// than the one asked for. A floating args value is consumed by the call. Without auto-start, a
// missing KWin is a failure and is not launched.
GVariant* Call(GDBusConnection* conn, const std::string& path, const char* iface,
               const char* method, GVariant* args, const GVariantType* reply) {
  return g_dbus_connection_call_sync(conn, kKWinName, path.c_str(), iface, method, args, reply,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, nullptr);
}

bool RunScript(GDBusConnection* conn, const std::string& file, const std::string& name) {
  GVariant* loaded = Call(conn, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          g_variant_new("(ss)", file.c_str(), name.c_str()), G_VARIANT_TYPE("(i)"));
  if (loaded == nullptr) return false;
  gint32 number = -1;
  g_variant_get(loaded, "(i)", &number);
  g_variant_unref(loaded);
  // A negative number means KWin did not load the script, so there is nothing to run or unload.
  // Otherwise the number names the object: 7 is run at /Scripting/Script7.
  if (number < 0) return false;
  GVariant* ran = Call(conn, "/Scripting/Script" + std::to_string(number), "org.kde.kwin.Script",
                       "run", nullptr, nullptr);
  if (ran != nullptr) g_variant_unref(ran);
  // Unloaded by name even when run failed, so the script does not stay registered. The outcome
  // does not affect the result.
  GVariant* unloaded = Call(conn, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                            g_variant_new("(s)", name.c_str()), nullptr);
  if (unloaded != nullptr) g_variant_unref(unloaded);
  return ran != nullptr;
}

}  // namespace

// The JSON form of the caption doubles as a JavaScript string literal: a caption of Plan "B" is
// compared as "Plan \"B\"", so its quotes cannot end the literal early.
std::string KWinScript(int pid, const std::string& caption) {
  base::JsonWriter w;
  w.Value(caption);
  return "for (const w of workspace.windowList()) {\n  if (w.pid === " + std::to_string(pid) +
         " && w.caption === " + *w.Finish() +
         ") { w.minimized = false; workspace.activeWindow = w; break; }\n}\n";
}

bool KWinActivate(const std::string& name, const std::string& caption) {
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (conn == nullptr) return false;
  auto [folder, ours] = ScriptFolder();
  bool ran = false;
  if (!folder.empty()) {
    const std::string script =
        name + "-activate-" + std::to_string(getpid()) + "-" + std::to_string(++script_counter);
    const std::string file = folder + "/" + script + ".js";
    if (WriteScript(file, KWinScript(getpid(), caption))) {
      ran = RunScript(conn, file, script);
      unlink(file.c_str());
    }
    // rmdir removes empty folders only, so it has to follow the unlink. The shared runtime folder
    // is left alone.
    if (ours) rmdir(folder.c_str());
  }
  g_object_unref(conn);
  return ran;
}

}  // namespace tavry::desktop
