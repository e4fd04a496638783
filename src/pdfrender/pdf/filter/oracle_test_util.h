// What the tests that compare with outside tools (qpdf, python3, zlib) share: running a command,
// the shared fixtures and qpdf's JSON view of a file.
#ifndef TAVRY_PDFRENDER_PDF_FILTER_ORACLE_TEST_UTIL_H_
#define TAVRY_PDFRENDER_PDF_FILTER_ORACLE_TEST_UTIL_H_

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/sanitizer.h"

namespace tavry::pdfrender::testing {

struct CommandResult {
  int status = -1;  // the exit code, or -1 when the command did not exit normally
  std::string out;  // standard output
};

// `command` runs through the shell; standard error goes to /dev/null.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[1 << 16];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Writes `bytes` to a new file of its own in the temporary folder, named from `stem`, so that
// copies of a test running at once never share one; its path, or "" when it could not be written.
// The caller removes it.
inline std::string WriteTempFile(const std::string& stem, std::string_view bytes) {
  std::string path = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) return "";
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written ? path : "";
}

inline bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name).status == 0;
}

// The shared fixture folder `sub` (e.g. "pdf/qpdf-qtest"), or nothing when it is absent.
inline std::optional<std::filesystem::path> Fixtures(const std::string& sub) {
  const char* env = std::getenv("TAVRY_SHARED");
  if (env == nullptr) return std::nullopt;
  std::filesystem::path p = std::filesystem::path(env) / "fixtures" / sub;
  if (!std::filesystem::is_directory(p)) return std::nullopt;
  return p;
}

// Every .pdf under `dir`, sorted.
inline std::vector<std::filesystem::path> PdfFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".pdf") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A fixture folder and the files of it one test instance checks (every kShards-th from
// `shard`), so that the large folders run in parallel.
struct FixtureSlice {
  std::string folder;
  size_t shard = 0;
};
inline constexpr size_t kShards = 4;

inline std::vector<FixtureSlice> SlicesOf(std::initializer_list<std::string> folders) {
  std::vector<FixtureSlice> out;
  for (const std::string& folder : folders) {
    for (size_t shard = 0; shard < kShards; shard++) out.push_back({folder, shard});
  }
  return out;
}

// A test name for a slice: the folder's letters and digits and the shard number.
inline std::string SliceName(const FixtureSlice& slice) {
  std::string name = slice.folder.substr(slice.folder.find('/') + 1);
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name + std::to_string(slice.shard);
}

// Every file of a slice.
inline std::vector<std::filesystem::path> SliceFiles(const std::filesystem::path& dir,
                                                     const FixtureSlice& slice) {
  std::vector<std::filesystem::path> all = PdfFiles(dir), out;
  for (size_t i = slice.shard; i < all.size(); i += kShards) out.push_back(all[i]);
  return out;
}

// The files of a slice a whole-slice comparison walks: under the sanitizer, where each costs ten
// times as much, every other one.
inline std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& dir,
                                                  const FixtureSlice& slice) {
  std::vector<std::filesystem::path> all = SliceFiles(dir, slice);
  if (!base::kUnderAddressSanitizer) return all;
  std::vector<std::filesystem::path> out;
  for (size_t i = 0; i < all.size(); i += 2) out.push_back(all[i]);
  return out;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct QpdfView {
  nlohmann::json json;
  bool warned = false;  // qpdf repaired something or could not decode a stream (exit 3)
};

// qpdf's JSON view of `file` with stream data inline, decoded at `level` ("none" or
// "generalized"); nothing when qpdf fails outright.
inline std::optional<QpdfView> QpdfJson(const std::filesystem::path& file,
                                        const std::string& level) {
  CommandResult r = RunCommand(
      "qpdf --json=2 --json-key=qpdf --json-key=pages --json-key=encrypt "
      "--json-stream-data=inline --decode-level=" +
      level + " " + ShellQuote(file.string()));
  if (r.status != 0 && r.status != 3) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return QpdfView{std::move(j), r.status == 3};
}

// The stream data of `entry` (an "obj:N G R" value of qpdf's JSON), if it is a stream.
inline std::optional<std::string> QpdfStreamData(const nlohmann::json& entry) {
  if (!entry.contains("stream") || !entry["stream"].contains("data")) return std::nullopt;
  auto bytes = base::FromBase64(entry["stream"]["data"].get<std::string>());
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// A font program embedded in a corpus PDF: the stream a font descriptor names under `key`
// ("/FontFile", "/FontFile2" or "/FontFile3"), decoded by qpdf.
struct EmbeddedFont {
  std::string label;  // the PDF's file name and the stream's reference
  std::string key;
  std::string subtype;  // the stream's /Subtype (FontFile3 only: "/Type1C", "/OpenType", ...)
  std::string bytes;
};

// Every embedded font program of the PDFs under `dir`, each stream once, in file order.
inline std::vector<EmbeddedFont> CorpusFontFiles(const std::filesystem::path& dir) {
  std::vector<EmbeddedFont> out;
  for (const std::filesystem::path& file : PdfFiles(dir)) {
    CommandResult r = RunCommand("qpdf --json=2 --json-key=qpdf " + ShellQuote(file.string()));
    if (r.status != 0 && r.status != 3) continue;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("qpdf") || j["qpdf"].size() < 2) continue;
    const nlohmann::json& objects = j["qpdf"][1];
    std::set<std::string> seen;
    for (const auto& [name, obj] : objects.items()) {
      if (!obj.contains("value") || !obj["value"].is_object()) continue;
      for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        const nlohmann::json& dict = obj["value"];
        if (!dict.contains(key) || !dict[key].is_string()) continue;
        std::string ref = dict[key];
        const std::string entry = "obj:" + ref;
        if (!seen.insert(ref).second || !objects.contains(entry)) continue;
        const nlohmann::json& stream = objects[entry];
        if (!stream.contains("stream")) continue;
        std::string subtype;
        if (const nlohmann::json& d = stream["stream"]["dict"]; d.contains("/Subtype")) {
          subtype = d["/Subtype"].is_string() ? d["/Subtype"].get<std::string>() : "";
        }
        // "12 0 R" is object 12, generation 0: qpdf's "12,0".
        std::istringstream parts(ref);
        std::string number, generation;
        parts >> number >> generation;
        CommandResult data =
            RunCommand("qpdf --show-object=" + ShellQuote(number + "," + generation) +
                       " --filtered-stream-data " + ShellQuote(file.string()));
        if (data.status != 0 && data.status != 3) continue;
        out.push_back({file.filename().string() + " " + ref, key, subtype, std::move(data.out)});
      }
    }
  }
  return out;
}

}  // namespace tavry::pdfrender::testing

#endif  // TAVRY_PDFRENDER_PDF_FILTER_ORACLE_TEST_UTIL_H_
