/*
 * Builds the text of captures and the names and paths that go with it, by string work alone except
 * in IsVaultDir, which asks the file system. CaptureBullet makes a block whose embeds are named
 * through EmbedTarget and RelFrom, and AppendBlock joins a block to a note's body.
 */
#include "tavry/service/capture/capture_text.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "reconcile/coordinator/asset_files.h"

namespace tavry {

std::string CaptureBullet(const std::tm& local_now, std::string_view text, std::string_view note,
                          const std::vector<std::string>& files) {
  std::string out = fmt::format("- {:02}:{:02}", local_now.tm_hour, local_now.tm_min);
  if (!text.empty()) {
    bool first = true;
    size_t at = 0;
    // The piece after a final line feed counts as a line too: "a\n" gives " a" and then a line of
    // two blanks.
    while (true) {
      size_t end = text.find('\n', at);
      std::string_view line = text.substr(at, end == text.npos ? text.npos : end - at);
      out += first ? " " : "\n  ";
      out += line;
      first = false;
      if (end == text.npos) break;
      at = end + 1;
    }
  }
  for (const std::string& f : files) {
    out += "\n  ![](";
    out += EmbedTarget(note, f);
    out += ")";
  }
  return out;
}

std::string AppendBlock(std::string_view body, std::string_view block) {
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (body.empty()) return std::string(block) + "\n";
  size_t nl = body.rfind('\n');
  std::string_view last = nl == body.npos ? body : body.substr(nl + 1);
  // Indentation is skipped, so a nested item such as "  - b" is also followed by a single line
  // feed.
  size_t lead = last.find_first_not_of(" \t");
  last = lead == last.npos ? std::string_view() : last.substr(lead);
  const char* separator = last.starts_with("- ") ? "\n" : "\n\n";
  std::string out;
  // Three more bytes cover the longer separator and the closing line feed.
  out.reserve(body.size() + block.size() + 3);
  out.append(body).append(separator).append(block).append("\n");
  return out;
}

std::string EmbedTarget(std::string_view note, std::string_view target) {
  if (reconcile::AssetRefOf(target)) return std::string(target);
  return RelFrom(note, target);
}

std::string RelFrom(std::string_view note, std::string_view target) {
  size_t slash = note.rfind('/');
  std::string_view folder = slash == note.npos ? std::string_view() : note.substr(0, slash);
  if (folder.empty() || folder == ".") return std::string(target);
  std::string out;
  // The loop counts the slashes inside the folder and the line after it adds the folder itself:
  // from "a/b/n.md", "x.png" becomes "../../x.png".
  for (char c : folder) {
    if (c == '/') out += "../";
  }
  out += "../";
  out += target;
  return out;
}

bool IsVaultDir(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  return ::stat((dir + "/.tavry").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string VaultNameOf(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  size_t slash = root.rfind('/');
  return std::string(slash == root.npos ? root : root.substr(slash + 1));
}

std::string NoteNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == path.npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last extension is cut: "a.b.md" gives "a.b", while ".env" stays whole.
  if (dot != name.npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace tavry
