// A corpus of real text for the vault benchmarks, made from what every Debian machine holds: the
// manual pages (sections 1 to 8, English) as Markdown notes whose "SEE ALSO" and inline
// references to other pages become wiki links, and the packages' documentation texts (copyright
// files, READMEs, change logs) as notes of their own. Deterministic on one machine: files are
// taken in sorted order, at most a hundred pages of one family (the name up to its first "_", "-"
// or
// ".": gcloud alone has thousands); a note is cut at 8 KB, as a long one in a vault would be split.
#ifndef TAVRY_BENCH_REAL_NOTES_H_
#define TAVRY_BENCH_REAL_NOTES_H_

#include <re2/re2.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "textindex_corpus.h"

namespace tavry::bench {

namespace real_notes {

constexpr size_t kMaxNoteBytes = 8 << 10;
constexpr int kPagesPerFamily = 100;

// The whole file, through zlib when it is gzip-compressed; at most `cap` bytes.
inline std::string ReadMaybeGzip(const std::string& path, size_t cap) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string out;
  char buf[16 << 10];
  int n;
  while (out.size() < cap && (n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(f);
  if (out.size() > cap) out.resize(cap);
  return out;
}

// A page's name from its file name: "grep.1.gz" gives "grep".
inline std::string PageName(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  if (name.ends_with(".gz")) name.resize(name.size() - 3);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The words of a request line after its macro, quotes dropped.
inline std::string RequestText(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return "";
  std::string out;
  for (char c : line.substr(space + 1)) {
    if (c != '"') out += c;
  }
  return out;
}

// Font changes, escapes and special characters of roff text dropped or made plain.
inline std::string PlainRoff(std::string s) {
  static const RE2 kFont(R"(\\f(\(..|\[[^\]]*\]|.))");
  static const RE2 kSpecial(R"(\\(\(..|\[[^\]]*\]|\*(\(..|\[[^\]]*\]|.)))");
  static const RE2 kOther(R"(\\[&|^%c])");
  RE2::GlobalReplace(&s, kFont, "");
  RE2::GlobalReplace(&s, kOther, "");
  RE2::GlobalReplace(&s, R"(\\-)", "-");
  RE2::GlobalReplace(&s, R"(\\e)", "\\\\");
  RE2::GlobalReplace(&s, kSpecial, "");
  return s;
}

// A manual page as a Markdown note: its name as the title, sections as headings, paragraphs as
// text, references to pages of `names` ("grep(1)") as wiki links.
inline std::string PageNote(const std::string& name, const std::string& roff,
                            const std::set<std::string>& names) {
  static const RE2 kRef(R"(([A-Za-z_][\w.+-]*)\(([1-8])[a-z]*\))");
  std::string out = "# " + name + "\n";
  size_t start = 0;
  while (start < roff.size() && out.size() < kMaxNoteBytes) {
    size_t end = roff.find('\n', start);
    if (end == std::string::npos) end = roff.size();
    std::string_view line(roff.data() + start, end - start);
    start = end + 1;
    if (line.starts_with(".SH") || line.starts_with(".SS")) {
      out += (line[2] == 'H' ? "\n## " : "\n### ") + PlainRoff(RequestText(line)) + "\n";
    } else if (line.starts_with(".B ") || line.starts_with(".I ") || line.starts_with(".BR ") ||
               line.starts_with(".IR ") || line.starts_with(".BI ") || line.starts_with(".IB ")) {
      out += PlainRoff(RequestText(line)) + "\n";
    } else if (line.starts_with(".PP") || line.starts_with(".TP") || line.starts_with(".IP") ||
               line.starts_with(".LP")) {
      if (!out.ends_with("\n\n")) out += "\n";
    } else if (!line.starts_with(".") && !line.starts_with("'") && !line.empty()) {
      out += PlainRoff(std::string(line)) + "\n";
    }
  }
  std::string linked;
  re2::StringPiece in(out), page, section;
  size_t copied = 0;
  while (RE2::FindAndConsume(&in, kRef, &page, &section)) {
    std::string p(page.data(), page.size());
    if (!names.contains(p)) continue;
    linked.append(out, copied, static_cast<size_t>(page.data() - out.data()) - copied);
    linked += "[[" + p + "]]";
    copied = static_cast<size_t>(in.data() - out.data());
  }
  linked.append(out, copied);
  if (linked.size() > kMaxNoteBytes) linked.resize(kMaxNoteBytes);
  return linked;
}

}  // namespace real_notes

// Up to `count` notes: manual pages first, then documentation texts. Paths are "man<N>/<page>.md"
// and "doc/<package>/<file>.md".
inline std::vector<GeneratedNote> RealNotes(size_t count) {
  namespace fs = std::filesystem;
  std::vector<fs::path> pages;
  for (int section = 1; section <= 8; section++) {
    fs::path dir = "/usr/share/man/man" + std::to_string(section);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.is_regular_file()) pages.push_back(e.path());
    }
  }
  std::sort(pages.begin(), pages.end());
  std::set<std::string> names;
  for (const fs::path& p : pages) names.insert(real_notes::PageName(p));
  std::vector<GeneratedNote> notes;
  std::set<std::string> used;
  std::map<std::string, int> families;
  // Two thirds pages and a third documentation, as far as each goes.
  for (const fs::path& p : pages) {
    if (notes.size() >= count * 2 / 3) break;
    std::string name = real_notes::PageName(p);
    if (++families[name.substr(0, name.find_first_of("_-."))] > real_notes::kPagesPerFamily)
      continue;
    std::string path = p.parent_path().filename().string() + "/" + name + ".md";
    std::string roff = real_notes::ReadMaybeGzip(p.string(), size_t{1} << 20);
    if (roff.empty() || roff.starts_with(".so ") || !used.insert(path).second) continue;
    notes.push_back({path, real_notes::PageNote(name, roff, names)});
  }
  std::vector<fs::path> docs;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file() || it->is_symlink()) continue;
    std::string file = it->path().filename().string();
    if (file == "copyright" || file.starts_with("README") || file.starts_with("NEWS") ||
        file.starts_with("changelog") || file.ends_with(".txt") || file.ends_with(".md")) {
      docs.push_back(it->path());
    }
  }
  std::sort(docs.begin(), docs.end());
  for (const fs::path& p : docs) {
    if (notes.size() >= count) break;
    std::string text = real_notes::ReadMaybeGzip(p.string(), real_notes::kMaxNoteBytes);
    if (text.empty() || text.find('\0') != std::string::npos) continue;
    std::string rel = fs::relative(p, "/usr/share/doc").string();
    if (rel.ends_with(".gz")) rel.resize(rel.size() - 3);
    notes.push_back({"doc/" + rel + ".md", "# " + rel + "\n\n" + text});
  }
  return notes;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_REAL_NOTES_H_
