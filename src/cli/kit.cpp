#include "cli/kit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/remove_beneath.h"
#include "base/resolve_links.h"
#include "base/trim_space.h"
#include "cli/host_run.h"
#include "cli/pair.h"
#include "cli/show_diff.h"
#include "cli/tokens.h"

namespace tavry::cli {
namespace {

// An answer longer than this is cut: "y" or "yes" is what counts.
constexpr size_t kMaxAnswer = 4096;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

base::Error ThereAlready(const std::string& path) {
  return base::Error::New(path +
                          " is there already; move it away, or remove it, and run setup "
                          "again");
}

// Writes a new file, never over one that appeared meanwhile.
base::Result<void> WriteNew(const std::string& path, std::string_view text, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::OsError("open", path, errno);
  if (::fchmod(fd, mode) != 0) {
    int e = errno;
    ::close(fd);
    return base::OsError("chmod", path, e);
  }
  for (size_t at = 0; at < text.size();) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      return base::OsError("write", path, e);
    }
    at += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return base::OsError("close", path, errno);
  return {};
}

}  // namespace

Kit::Kit(const Env& env, const Host& host, std::string home, bool yes, KitRecord record)
    : env_(env), host_(host), home_(std::move(home)), yes_(yes), record_(std::move(record)) {}

std::string Kit::Home(std::string_view rel) const { return base::JoinPath(home_, rel); }

base::Result<void> Kit::MakeDir(const std::string& dir,
                                const std::map<std::string, std::string>& files) {
  if (Exists(dir)) return ThereAlready(dir);
  record_.steps.push_back({.created = dir});
  for (const auto& [name, text] : files) {
    TAVRY_RETURN_IF_ERROR(MakeFile(base::JoinPath(dir, name), text));
  }
  return {};
}

base::Result<void> Kit::MakeFile(const std::string& path, std::string_view text) {
  if (Exists(path)) return ThereAlready(path);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0755));
  TAVRY_RETURN_IF_ERROR(WriteNew(path, text, 0644));
  *env_.out << "  made " << path << "\n";
  return {};
}

base::Result<void> Kit::Change(const std::string& path, const Edit& edit) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<std::string> old, ReadSettings(path));
  const bool exists = old.has_value();
  TAVRY_ASSIGN_OR_RETURN(std::string text, edit(old.value_or(""), exists));
  if (exists && text == *old) return {};
  if (exists) {
    *env_.out << "\n  " << path << " would change:\n" << ShowDiff(*old, text) << "\n";
    if (!Ask("  Apply this change?")) {
      Note("Not changed: " + path + ". Add the lines above yourself.");
      return {};
    }
  }
  TAVRY_RETURN_IF_ERROR(ReplaceResolved(path, text));
  record_.steps.push_back({.file = path, .before = old, .after_hash = HashOf(text)});
  *env_.out << (exists ? "  changed " : "  made ") << path << "\n";
  return {};
}

bool Kit::Ask(std::string_view prompt) {
  if (yes_) return true;
  if (env_.in == nullptr) return false;
  *env_.out << prompt << " [y/N] " << std::flush;
  std::string line;
  for (int c; (c = env_.in->get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (line.size() < kMaxAnswer) line += static_cast<char>(c);
  }
  std::string answer(base::TrimSpace(line));
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

bool Kit::RunHost(const std::vector<std::string>& cmd) {
  auto program = env_.look_path ? env_.look_path(cmd[0]) : FindProgram(cmd[0]);
  if (!program.ok()) return false;
  std::vector<std::string> args(cmd.begin() + 1, cmd.end());
  *env_.out << std::flush;
  auto ran = env_.run ? env_.run(*program, args) : RunProgram(*program, args, *env_.out, *env_.err);
  if (!ran.ok()) return false;
  *env_.out << "  ran " << ShellLine(cmd) << "\n";
  return true;
}

bool Kit::HostCmd(const std::vector<std::string>& cmd, const std::vector<std::string>& undo) {
  if (!RunHost(cmd)) return false;
  record_.steps.push_back({.ran = cmd, .undo = undo});
  return true;
}

std::string Kit::ContextCmd() const {
  return QuoteArg(env_.exe) + " agent context --token-file " + QuoteArg(record_.token);
}

bool Kit::MadeBySetup(const KitStep& s) const {
  const int kinds = !s.created.empty() + !s.file.empty() + !s.ran.empty();
  if (kinds != 1) return false;
  if (!s.created.empty()) return s.created == Home(host_.skill_dir);
  if (!s.file.empty()) {
    return std::any_of(host_.settings.begin(), host_.settings.end(),
                       [&](std::string_view rel) { return s.file == Home(rel); });
  }
  return !host_.program.empty() && s.ran[0] == host_.program &&
         (s.undo.empty() || s.undo == host_.undo);
}

base::Result<void> Kit::Undo(const KitStep& step) {
  if (!MadeBySetup(step)) {
    std::string what = !step.created.empty() ? step.created
                       : !step.file.empty()  ? step.file
                       : !step.ran.empty()   ? ShellLine(step.ran)
                                             : "an empty step";
    return base::Error::New(what + " is not a step setup makes; left alone");
  }
  if (!step.created.empty()) {
    // Links inside the folder, or the folder itself turned into one, are removed as entries and
    // never followed. A folder already gone (with its parent, maybe) is no complaint.
    if (Exists(step.created)) {
      TAVRY_RETURN_IF_ERROR(
          base::RemoveTreeBeneath(base::DirPath(step.created), base::BasePath(step.created)));
    }
    *env_.out << "  removed " << step.created << "\n";
    return {};
  }
  if (!step.file.empty()) return UndoFile(step);
  // Whether the host's own undo ran or not, nothing of this program's is left to take back.
  if (!step.undo.empty()) RunHost(step.undo);
  return {};
}

base::Result<void> Kit::UndoFile(const KitStep& step) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<std::string> now, ReadSettings(step.file));
  if (!now) return {};
  if (HashOf(*now) != step.after_hash) {
    return base::Error::New(step.file +
                            " changed since setup; take the tavry entry out of it yourself");
  }
  if (!step.before) {
    if (::unlink(step.file.c_str()) != 0 && errno != ENOENT) {
      return base::OsError("remove", step.file, errno);
    }
    *env_.out << "  removed " << step.file << "\n";
    return {};
  }
  *env_.out << "\n  " << step.file << " would be put back:\n"
            << ShowDiff(*now, *step.before) << "\n";
  if (!Ask("  Put it back?")) return base::Error::New("left " + step.file + " as it is");
  TAVRY_RETURN_IF_ERROR(ReplaceResolved(step.file, *step.before));
  *env_.out << "  put back " << step.file << "\n";
  return {};
}

std::string ShellLine(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + QuoteArg(a);
  return out;
}

base::Result<std::string> UserHome() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd pw, *found = nullptr;
  char buf[16384];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Error::New("$HOME is not defined");
}

base::Result<std::optional<std::string>> ReadSettings(const std::string& path) {
  // A pipe or device put where a settings file goes is refused, never waited on.
  auto text = base::ReadFileHead(path, kMaxSettingsBytes + 1);
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return std::optional<std::string>();
    return text.error();
  }
  if (text->size() > kMaxSettingsBytes) {
    return base::Error::New(path + " is over the " + std::to_string(kMaxSettingsBytes) +
                            " bytes a settings file may hold");
  }
  return std::optional<std::string>(*std::move(text));
}

base::Result<void> ReplaceResolved(const std::string& path, std::string_view text) {
  return atomicfile::WriteKeepingMode(base::ResolveLinks(path), text, 0600);
}

}  // namespace tavry::cli
