// Real SVG files written by other programs: the icon themes and the renderer test files that
// scripts/install-deps installs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "canvas/svg.h"

extern char** environ;

namespace tavry::canvas {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxFiles = 400;

std::vector<fs::path> SvgFilesUnder(std::initializer_list<const char*> roots) {
  std::vector<fs::path> files;
  for (const char* root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".svg" && it->is_regular_file()) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The files among `files` that xmllint reports an error for (namespace errors included, which do
// not change its exit status); nullopt when xmllint cannot be run.
std::optional<std::set<std::string>> XmllintRefuses(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"xmllint", "--noout", "--nonet"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string report;
  char buf[1 << 16];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  close(pipe_fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit status 127: the program was not found.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
  // Each message begins "<file>:<line>: <kind> error : ..." or "... warning : ...".
  std::set<std::string> refused;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    size_t colon = line.find(".svg:");
    if (colon == std::string::npos || line.find(" error : ") == std::string::npos) continue;
    refused.insert(line.substr(0, colon + 4));
  }
  return refused;
}

// Reads each file that xmllint accepts (each file, when `xmllint` is false), and checks that
// writing the board again changes nothing and, with `xmllint`, that xmllint accepts what is
// written as it accepted the file. Returns how many files read.
size_t CheckCorpus(const std::vector<fs::path>& paths, bool xmllint) {
  std::vector<std::string> inputs;
  for (const fs::path& p : paths) inputs.push_back(p.string());
  std::set<std::string> refused_before;
  if (xmllint) {
    auto refused = XmllintRefuses(inputs);
    EXPECT_TRUE(refused) << "xmllint cannot be run";
    if (!refused) return 0;
    refused_before = *std::move(refused);
  }
  std::string pattern = (fs::path(testing::TempDir()) / "svg_corpus_XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path dir = pattern;
  std::vector<std::string> written;
  std::map<std::string, std::string> source_of;
  size_t read = 0;
  for (const std::string& in : inputs) {
    if (refused_before.count(in) != 0) continue;
    auto b1 = Parse(ReadFile(in));
    if (!b1.ok()) continue;
    ++read;
    std::string s1 = Marshal(b1->elements, b1->doc);
    auto b2 = Parse(s1);
    EXPECT_TRUE(b2.ok()) << in << ": " << b2.error().Text();
    if (!b2.ok()) continue;
    EXPECT_EQ(Marshal(b2->elements, b2->doc), s1) << in;
    std::string out = (dir / (std::to_string(written.size()) + ".svg")).string();
    std::ofstream(out, std::ios::binary) << s1;
    source_of[out] = in;
    written.push_back(out);
  }
  if (xmllint && !written.empty()) {
    auto refused_after = XmllintRefuses(written);
    EXPECT_TRUE(refused_after) << "xmllint cannot be run";
    for (const std::string& out : refused_after.value_or(std::set<std::string>{})) {
      ADD_FAILURE() << "xmllint refuses the written form of " << source_of[out] << " (" << out
                    << ")";
    }
  }
  fs::remove_all(dir);
  return read;
}

bool HaveXmllint() { return XmllintRefuses({}).has_value(); }

TEST(SvgCorpusTest, IconsReadAndWriteAsAFixedPoint) {
  std::vector<fs::path> files =
      SvgFilesUnder({"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"});
  ASSERT_FALSE(files.empty()) << "no icon theme installed; run scripts/install-deps";
  if (files.size() > kMaxFiles) files.resize(kMaxFiles);
  // Icon files are plain SVG: nearly all of them read.
  EXPECT_GT(CheckCorpus(files, HaveXmllint()), files.size() * 9 / 10);
}

// Drawings made to try a renderer: namespaces, prefixed references, metadata and odd geometry of
// every kind.
TEST(SvgCorpusTest, RendererTestFilesStayWellFormedAndReachAFixedPoint) {
  std::vector<fs::path> files = SvgFilesUnder({"/usr/libexec/installed-tests/RSVG"});
  if (files.empty()) GTEST_SKIP() << "librsvg2-tests is not installed; run scripts/install-deps";
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed; run scripts/install-deps";
  // Most of them are well-formed and read.
  EXPECT_GT(CheckCorpus(files, true), files.size() / 2);
}

}  // namespace
}  // namespace tavry::canvas
