/*
 * Finds, reads and creates the token files that stand for connections, and holds the capped
 * readers. Token picks a file by argument, then environment, then folder, reads it through
 * ReadCappedFile and trims it; SaveToken makes the folder private and claims a new name built by
 * Slug. Both readers ask for one byte more than the limit, which is how a file that exactly fills
 * it is told from one that is over. The folder is listed anew whenever it is needed, so a stray
 * "*.token" file in it counts as a connection.
 */
#include "cli/tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <vector>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/trim_space.h"

namespace tavry::cli {
namespace {

std::vector<std::string> TokenFiles(const std::string& dir) {
  std::vector<std::string> out;
  auto names = base::ReadDirNames(dir);
  // A folder that cannot be read counts as an empty one, so Token then reports that no agent is
  // connected.
  if (!names.ok()) return out;
  for (const std::string& n : *names) {
    // The length check leaves out a file named just ".token", which is six characters long.
    if (n.size() > 6 && n.ends_with(".token")) out.push_back(base::JoinPath(dir, n));
  }
  return out;
}

// Past this many files of one name the folder is not a sound place to add one more.
constexpr int kMaxTokenFilesOfAName = 10000;

base::Error OverCap(const std::string& path, size_t limit) {
  return base::Error::WrapText(
      path + " is over the " + std::to_string(limit) + " bytes it may hold", ErrOverCap);
}

base::Result<void> PrivateDir(const std::string& dir) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  if (::chmod(dir.c_str(), 0700) != 0) return base::OsError("chmod", dir, errno);
  return base::Ok();
}

}  // namespace

std::string Slug(std::string_view name) {
  std::string out;
  bool dash = false;
  // A run of other bytes only sets `dash`; the "-" is written once a letter or digit follows. So
  // "Zoë 2" gives "zo-2": the two bytes of ë and the blank make one dash.
  for (char ch : name) {
    char c = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (dash && !out.empty()) out += '-';
      out += c;
      dash = false;
    } else {
      dash = true;
    }
  }
  return out.empty() ? "agent" : out;
}

base::Result<std::string> ReadCapped(const std::string& path, size_t limit, std::istream* in) {
  std::string text;
  if (path == "-") {
    text.resize(limit + 1);
    in->read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in->gcount()));
    if (in->bad()) return base::Error::New("reading standard input failed");
    // A short input leaves the stream's end and fail flags set; clearing them lets a later read
    // start afresh.
    in->clear();
  } else {
    // Opened without waiting: a pipe in the file's place would wait for a writer that may never
    // come, and standard input ("-") is the way to hand in a pipe.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return base::OsError("open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      ::close(fd);
      return base::Error::New("open " + path + ": not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    while (text.size() <= limit) {
      ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - text.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Kept before close, which may change errno.
        int e = errno;
        ::close(fd);
        return base::OsError("read", path, e);
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  }
  if (text.size() > limit) return OverCap(path == "-" ? "standard input" : path, limit);
  return text;
}

base::Result<std::string> ReadCappedFile(const std::string& path, size_t limit, std::istream* in) {
  if (path == "-" && in != nullptr) return ReadCapped(path, limit, in);
  TAVRY_ASSIGN_OR_RETURN(std::string text, base::ReadOwnFileHead(path, limit + 1));
  if (text.size() > limit) return OverCap(path, limit);
  return text;
}

base::Result<std::string> Token(const std::string& path, const Env& env) {
  std::string file = path;
  if (file.empty()) {
    const char* v = std::getenv("TAVRY_TOKEN_FILE");
    // A variable set to nothing leaves `file` empty, as if it were unset, and the search goes on
    // in the folder.
    if (v != nullptr) file = v;
  }
  if (file.empty()) {
    std::vector<std::string> files = TokenFiles(env.token_dir);
    if (files.empty()) {
      return base::Error::New("no agent is connected: run `tavry agent connect` first");
    }
    if (files.size() > 1) {
      return base::Error::New("several agents are connected; say which with --token-file (in " +
                              env.token_dir + ")");
    }
    file = files[0];
  }
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadCappedFile(file, kMaxTokenFileBytes, env.in));
  return std::string(base::TrimSpace(text));
}

std::string TokenFileOf(const std::string& path, const Env& env) {
  if (!path.empty()) return path;
  std::vector<std::string> files = TokenFiles(env.token_dir);
  return files.size() == 1 ? files[0] : base::JoinPath(env.token_dir, "agent.token");
}

base::Result<std::string> SaveToken(const std::string& dir, std::string_view name,
                                    std::string_view token) {
  TAVRY_RETURN_IF_ERROR(PrivateDir(dir));
  std::string slug = Slug(name);
  std::string content = std::string(token) + "\n";
  // Two names may share a slug: with my-agent.token there already, the second turn tries
  // my-agent-2.token.
  for (int n = 1; n <= kMaxTokenFilesOfAName; ++n) {
    std::string path =
        base::JoinPath(dir, slug + (n == 1 ? "" : "-" + std::to_string(n)) + ".token");
    // O_EXCL makes the test for a free name and the creation one step, so two runs at once cannot
    // take the same file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return base::OsError("open", path, errno);
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    int e = errno;
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    // A partly written file would be counted by TokenFiles and could be picked as a connection's
    // token, so it is removed.
    if (!ok) {
      (void)::unlink(path.c_str());
      return base::OsError("write", path, e);
    }
    return path;
  }
  return base::Error::New("too many token files named " + slug + " in " + dir);
}

}  // namespace tavry::cli
