#include "doctor/walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "notefile/notefile.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::doctor {
namespace {

namespace fs = std::filesystem;

struct Walker {
  const std::function<bool(const std::string&)>& known;
  Walked out;

  // `rel` is the directory's path under the vault folder, "" for the folder itself. An explicit
  // stack keeps a deep tree from deepening the call stack.
  void Run(const fs::path& root) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      const std::string rel = std::move(pending.back());
      pending.pop_back();
      std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
      if (!List(rel.empty() ? root : root / rel, rel.empty(), entries)) continue;
      std::sort(entries.begin(), entries.end());
      // Directories are pushed in reverse so that the walk visits them in lexical order.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto& [name, dir] = *it;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        if (dir && !reconcile::SkipVaultDir(path)) pending.push_back(path);
      }
      for (const auto& [name, dir] : entries) {
        const std::string path = rel.empty() ? name : rel + "/" + name;
        if (dir || !notefile::IsNote(name)) continue;
        ++out.files;
        if (!known(path)) out.untracked.push_back(path);
      }
    }
    std::sort(out.untracked.begin(), out.untracked.end());
  }

  // False when the directory does not list; for the vault folder itself that is the walk's error.
  bool List(const fs::path& dir, bool top, std::vector<std::pair<std::string, bool>>& entries) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code st;
      const fs::file_status s = it->symlink_status(st);
      if (st || fs::is_symlink(s)) continue;
      if (fs::is_directory(s) || fs::is_regular_file(s)) {
        entries.emplace_back(it->path().filename().string(), fs::is_directory(s));
      }
    }
    if (ec && top) out.error = base::Error::New(dir.string() + ": " + ec.message());
    return !ec || !entries.empty();
  }
};

}  // namespace

Walked WalkVaultNotes(const std::string& root,
                      const std::function<bool(const std::string&)>& known) {
  Walker w{known, {}};
  w.Run(fs::path(root));
  return std::move(w.out);
}

}  // namespace tavry::doctor
