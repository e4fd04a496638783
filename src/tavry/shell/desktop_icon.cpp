/*
 * Draws a face as PNG files at nine sizes, points the user's desktop entry at them and asks the
 * desktop to show the result. InstallDesktopIcon drives the steps in a fixed order: pictures,
 * entry, deletion of older faces, refresh. A file error before or during the entry's rewrite
 * therefore leaves the entry naming its old icon, with the older face files still there. The
 * icon's name does not depend on the face, so a new face may leave the entry unchanged and still
 * needs the signal.
 */
#include "tavry/shell/desktop_icon.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "appicon/appicon.h"
#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/user_dirs.h"
#include "base/worker_pool.h"
#include "tavry/config/identity.h"

namespace tavry {
namespace {

// The "=" belongs to the key, so lines such as "IconX=c" or "Icon[de]=c" are neither matched nor
// rewritten.
constexpr std::string_view kIconKey = "Icon=";

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the length of s, so a line shorter than the prefix simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

std::string SizeFolder(const std::string& root, int size) {
  return base::JoinPath({root, fmt::format("{}x{}", size, size), "apps"});
}

// Runs the program found on PATH without arguments; whether it ran and exited with 0.
bool RunOnPath(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  int status = 0;
  GError* err = nullptr;
  bool ran = g_spawn_sync(
      nullptr, argv, nullptr,
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, nullptr, &status, &err);
  if (err != nullptr) g_error_free(err);
  // The status is meaningful only after a successful spawn, so ran is tested first; a non-zero
  // exit or death by a signal counts as failure.
  return ran && g_spawn_check_wait_status(status, nullptr);
}

void SignalIconChanged() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  g_dbus_connection_emit_signal(bus, nullptr, "/KIconLoader", "org.kde.KIconLoader", "iconChanged",
                                g_variant_new("(i)", 0), nullptr);
  // Emitting only queues the message; the flush blocks until it is written out, so it is not lost
  // if the process ends soon after.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace

base::Result<std::string> DesktopEntryPath() {
  TAVRY_ASSIGN_OR_RETURN(std::string data, base::UserDataDir());
  return base::JoinPath({data, "applications", Identity().app_id + ".desktop"});
}

base::Result<std::string> IconThemeRoot() {
  TAVRY_ASSIGN_OR_RETURN(std::string data, base::UserDataDir());
  return base::JoinPath({data, "icons", "hicolor"});
}

bool EntryNames(const std::string& icon_name) {
  if (icon_name.empty()) return false;
  auto path = DesktopEntryPath();
  if (!path.ok()) return false;
  auto text = base::ReadFile(*path);
  if (!text.ok()) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The comparison is exact: "Icon=x\r" in a file with CRLF line ends does not name "x".
    if (StartsWith(line, kIconKey)) return line.substr(kIconKey.size()) == icon_name;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

base::Result<bool> PointDesktopEntry(const std::string& path, const std::string& icon_name) {
  TAVRY_ASSIGN_OR_RETURN(std::string old, base::ReadFile(path));
  const std::string wanted = std::string(kIconKey) + icon_name;
  std::string text;
  bool found = false;
  size_t at = 0;
  // After a final newline, at equals old.size() and one last empty line is read, which adds
  // nothing, so the file's ending is kept as it was.
  while (at <= old.size()) {
    size_t end = old.find('\n', at);
    std::string_view line = std::string_view(old).substr(at, end - at);
    if (StartsWith(line, kIconKey)) {
      text += wanted;
      found = true;
    } else {
      text += line;
    }
    if (end == std::string::npos) break;
    text += '\n';
    at = end + 1;
  }
  if (!found) {
    // Trailing newlines fold into one before the new line: "Name=T\n\n\n" becomes
    // "Name=T\nIcon=x\n". For an empty file, npos + 1 wraps to 0 and the text starts with a
    // newline.
    text = old.substr(0, old.find_last_not_of('\n') + 1) + "\n" + wanted + "\n";
  }
  if (text == old) return false;
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(path, text, 0644));
  return true;
}

void RemoveSupersededIcons(const std::string& root, const std::string& icon_name) {
  const std::string& program = Identity().program_name;
  for (int size : kDesktopIconSizes) {
    std::string folder = SizeFolder(root, size);
    auto names = base::ReadDirNames(folder);
    if (!names.ok()) continue;
    for (const std::string& name : *names) {
      std::string_view n = name;
      if (n.size() < 4 || n.substr(n.size() - 4) != ".png") continue;
      std::string_view stem = n.substr(0, n.size() - 4);
      if (stem == icon_name) continue;
      // For a program named "tavry", "tavry-t120-l" and "tavry-neutral-d" go, while "tavry" and
      // "other-t120-l" stay.
      if (StartsWith(stem, program + "-t") || StartsWith(stem, program + "-neutral-")) {
        (void)base::Remove(base::JoinPath(folder, name));
      }
    }
  }
}

void RefreshDesktopCaches(bool entry_changed) {
  constexpr const char* kSycoca = "kbuildsycoca6";
  if (entry_changed) {
    // Looked up first so that a desktop without the tool does not sit through the retry's 1.5 s
    // wait.
    gchar* found = g_find_program_in_path(kSycoca);
    if (found != nullptr) {
      g_free(found);
      if (!RunOnPath(kSycoca)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        RunOnPath(kSycoca);
      }
    }
  }
  SignalIconChanged();
}

base::Result<void> InstallDesktopIcon(const IconFace& face) {
  TAVRY_ASSIGN_OR_RETURN(std::string entry, DesktopEntryPath());
  struct stat st;
  if (stat(entry.c_str(), &st) != 0) return {};
  TAVRY_ASSIGN_OR_RETURN(std::string root, IconThemeRoot());
  const theme::IconPalette colours = face.Palette();
  const std::string icon = IconName();
  // Drawn together on the shared workers, then written in order of size.
  std::array<std::vector<uint8_t>, kDesktopIconSizes.size()> pngs;
  base::ParallelFor(pngs.size(), [&](size_t i) {
    // Each index fills only its own slot, so the workers need no lock.
    pngs[i] = appicon::PNG({.size = kDesktopIconSizes[i], .colors = colours});
  });
  for (size_t i = 0; i < pngs.size(); ++i) {
    std::string folder = SizeFolder(root, kDesktopIconSizes[i]);
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(folder, 0755));
    std::string_view bytes(reinterpret_cast<const char*>(pngs[i].data()), pngs[i].size());
    TAVRY_RETURN_IF_ERROR(
        atomicfile::WriteFile(base::JoinPath(folder, icon + ".png"), bytes, 0644));
  }
  (void)base::Remove(base::JoinPath(root, "icon-theme.cache"));
  TAVRY_ASSIGN_OR_RETURN(bool changed, PointDesktopEntry(entry, icon));
  base::Logf(
      "[appicon] installed {} (hue={:.0f} own={} dark={} tile={} mark={} entry repointed={})", icon,
      face.hue, face.own, face.dark, theme::HexColour(colours.tile_to),
      theme::HexColour(colours.mark_middle), changed);
  // Runs once the entry names the new icon, so the entry does not point at a picture deleted here.
  RemoveSupersededIcons(root, icon);
  RefreshDesktopCaches(changed);
  return {};
}

}  // namespace tavry
