/*
 * Turns known text into a degraded grey picture and scores what a reader made of it. RenderPage
 * runs two child processes in turn, one writing a JPEG and one decoding it to a PGM, which ReadPgm
 * then loads. Both error rates normalise their texts first and share one edit distance, taken over
 * code points or over whole words. Nothing is kept between calls except the files in the caller's
 * folder, so pages rendered at the same time there need different names.
 */
#include "ocr/onnxocr/rendered_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/utf8.h"

extern char** environ;

namespace tavry::ocr::onnxocr::testing {
namespace {

// White space is held back as a flag and written only before the next visible rune. Leading and
// trailing runs so vanish and inner runs shrink to one space: " a \n b " gives "a b".
std::u32string Normal(const std::string& s, bool spaces) {
  std::u32string out;
  bool space = false;
  for (size_t i = 0; i < s.size();) {
    auto [rune, width] = base::DecodeRune(s, i);
    // Advances at least one byte even if the decoder reports a width of 0, or the loop would not
    // end.
    i += std::max<size_t>(width, 1);
    if (rune == ' ' || rune == '\n' || rune == '\t' || rune == '\r') {
      space = !out.empty();
      continue;
    }
    if (space && spaces) out.push_back(U' ');
    space = false;
    out.push_back(static_cast<char32_t>(rune));
  }
  return out;
}

// The Levenshtein distance between two sequences.
template <typename Seq>
size_t Distance(const Seq& a, const Seq& b) {
  // One row is enough: before step i, row[j] is the distance from the first i - 1 elements of `a`
  // to the first j of `b`, and `diag` saves the value just overwritten to the left. For "ab"
  // against "b" the row goes 0 1, then 1 1, then 2 1, so the distance is 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::vector<std::u32string> Words(const std::string& s) {
  std::vector<std::u32string> words;
  std::u32string word;
  // Normal leaves no space at the end, so one is added to flush the last word.
  for (char32_t c : Normal(s, true) + U' ') {
    if (c != U' ') {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

}  // namespace

std::optional<RenderedPage> ReadPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  if (!(in >> magic >> w >> h >> max) || magic != "P5" || max != 255 || w <= 0 || h <= 0) {
    return std::nullopt;
  }
  // Exactly one white space byte parts the header from the pixels; left unread, it would shift
  // every pixel by one.
  in.get();
  RenderedPage page;
  page.width = w;
  page.height = h;
  page.gray.resize(size_t(w) * h);
  if (!in.read(reinterpret_cast<char*>(page.gray.data()), std::streamsize(page.gray.size()))) {
    return std::nullopt;
  }
  return page;
}

std::string ModelsDir() {
#ifdef TAVRY_OCR_MODELS
  return TAVRY_OCR_MODELS;
#else
  return "";
#endif
}

std::string OrtLibrary() {
#ifdef TAVRY_ONNXRUNTIME_LIB
  return TAVRY_ONNXRUNTIME_LIB;
#else
  return "";
#endif
}

ocr::Picture RenderedPage::Picture() const {
  ocr::Picture p;
  p.layout = ocr::Picture::Layout::kGray;
  p.width = width;
  p.height = height;
  p.y = gray;
  return p;
}

int RunProgram(const std::vector<std::string>& argv, std::string* out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps the pipe out of other children started meanwhile, whose copy of the write
  // end would delay end of file. The duplicate on descriptor 1 does not carry the flag.
  if (out != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close first, or read would never report the end. Draining before
  // waitpid keeps a child with much output from blocking on a full pipe.
  if (out != nullptr) {
    ::close(pipe_fds[1]);
    char buf[4096];
    ssize_t n;
    while (spawned == 0 && (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out->append(buf, n);
    ::close(pipe_fds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<RenderedPage> RenderPage(const std::string& dir, const std::string& name,
                                       const PageSpec& spec) {
  std::string text;
  for (const std::string& l : spec.lines) text += (text.empty() ? "" : "\n") + l;
  const std::string jpeg = dir + "/" + name + ".jpg", pgm = dir + "/" + name + ".pgm";
  // Order matters: font, density and size must precede the label they shape, and the operations
  // after it apply in turn. The border is a third of an inch, 100 pixels at 300 dpi.
  std::vector<std::string> args = {"convert",
                                   "-background",
                                   "white",
                                   "-fill",
                                   "black",
                                   "-font",
                                   spec.font,
                                   "-density",
                                   std::to_string(spec.dpi),
                                   "-pointsize",
                                   std::to_string(spec.points),
                                   "label:" + text,
                                   "-bordercolor",
                                   "white",
                                   "-border",
                                   std::to_string(spec.dpi / 3)};
  if (spec.page_width > 0 && spec.page_height > 0) {
    args.insert(args.end(), {"-gravity", "northwest", "-extent",
                             std::to_string(int(spec.page_width * spec.dpi)) + "x" +
                                 std::to_string(int(spec.page_height * spec.dpi))});
  }
  // Added after the page is extended, so the margins get noise too.
  if (spec.noise > 0) {
    args.insert(args.end(), {"-attenuate", std::to_string(spec.noise), "+noise", "Gaussian"});
  }
  if (spec.turn != 0) args.insert(args.end(), {"-rotate", std::to_string(spec.turn)});
  args.insert(args.end(), {"-colorspace", "Gray", "-quality", std::to_string(spec.quality), jpeg});
  if (RunProgram(args) != 0) return std::nullopt;
  // Decoding the stored JPEG keeps its compression losses in the pixels. Depth 8 gives the maximum
  // of 255 that ReadPgm insists on.
  if (RunProgram({"convert", jpeg, "-colorspace", "Gray", "-depth", "8", "pgm:" + pgm}) != 0) {
    return std::nullopt;
  }
  std::optional<RenderedPage> page = ReadPgm(pgm);
  if (page) page->jpeg_path = jpeg;
  return page;
}

double CharErrorRate(const std::string& want, const std::string& got, bool spaces) {
  const std::u32string a = Normal(want, spaces), b = Normal(got, spaces);
  // Avoids dividing by zero. Otherwise the rate may pass 1: "a" read as "abc" gives 2.
  if (a.empty()) return b.empty() ? 0 : 1;
  return double(Distance(a, b)) / double(a.size());
}

double WordErrorRate(const std::string& want, const std::string& got) {
  const std::vector<std::u32string> a = Words(want), b = Words(got);
  if (a.empty()) return b.empty() ? 0 : 1;
  // Words match only whole, punctuation included: "total, due" read as "total due" scores 1/2 here
  // but 1/10 by characters.
  return double(Distance(a, b)) / double(a.size());
}

}  // namespace tavry::ocr::onnxocr::testing
