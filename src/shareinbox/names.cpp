/*
 * Cleans the texts, titles and names a share brings and finds a file extension for a media type.
 * Each cleaner walks the string by code points, drops what is not wanted, trims, and cuts without
 * splitting a character. DisplayName asks ExtensionForType for an ending when a name has none,
 * which tries the built-in table before the system's.
 */
#include "shareinbox/names.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::shareinbox {
namespace {

bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7F && r < 0xA0); }

// The types a shared file most often has, named as the sharing side's platform names them.
constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
    {"image/jpeg", ".jpg"},   {"image/png", ".png"},       {"image/gif", ".gif"},
    {"image/webp", ".webp"},  {"image/heic", ".heic"},     {"image/heif", ".heif"},
    {"image/avif", ".avif"},  {"video/mp4", ".mp4"},       {"video/quicktime", ".mov"},
    {"video/webm", ".webm"},  {"video/3gpp", ".3gp"},      {"audio/mpeg", ".mp3"},
    {"audio/mp4", ".m4a"},    {"audio/aac", ".aac"},       {"audio/ogg", ".ogg"},
    {"audio/wav", ".wav"},    {"audio/x-wav", ".wav"},     {"audio/flac", ".flac"},
    {"audio/opus", ".opus"},  {"application/pdf", ".pdf"}, {"text/plain", ".txt"},
    {"text/markdown", ".md"},
};

// The system's table: each type's alphabetically first extension.
std::map<std::string, std::string, std::less<>> ReadSystemTypes() {
  // Extensions are kept without a dot, and a type listed twice is merged: "jpeg jpg jpe" gives
  // "jpe". If the file can't be opened, the map stays empty.
  std::map<std::string, std::string, std::less<>> first;
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string type, ext;
    if (!(fields >> type)) continue;
    while (fields >> ext) {
      auto [at, added] = first.try_emplace(type, ext);
      if (!added && ext < at->second) at->second = ext;
    }
  }
  return first;
}

// The first `n` code points of `s`.
std::string_view FirstRunes(std::string_view s, size_t n) {
  return s.substr(0, base::ByteOfRune(s, n));
}

}  // namespace

// U+FFFF goes as well, which completes what MarkInvalid in the inbox code began before the JSON
// was parsed.
std::string DropInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [r, w] = base::DecodeRune(s, i);
    // A decoded U+FFFD of width one is a byte that was not valid; one written out is kept.
    if (!(r == base::kRuneError && w == 1) && r != kInvalidMark) out.append(s.substr(i, w));
    i += w;
  }
  return out;
}

std::string CleanText(std::string_view s) {
  const std::string valid = DropInvalidUTF8(s);
  std::string lf;
  lf.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] != '\r') {
      lf += valid[i];
    } else if (i + 1 >= valid.size() || valid[i + 1] != '\n') {
      lf += '\n';
    }
  }
  std::string_view t = base::TrimSpace(lf);
  if (t.size() > kMaxText) {
    // If byte kMaxText continues a character, the cut moves back to that character's first byte,
    // which is then left out too.
    size_t cut = kMaxText;
    // Back to the start of the character the bound falls in.
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t = t.substr(0, cut);
  }
  return std::string(t);
}

std::string CleanTitle(std::string_view s) {
  const std::string valid = DropInvalidUTF8(s);
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < valid.size();) {
    auto [r, w] = base::DecodeRune(valid, i);
    i += w;
    // Done before the control test, which would otherwise drop these and join the words:
    // "a\tb\n\nc" gives "a b c".
    if (r == '\n' || r == '\r' || r == '\t') r = ' ';
    if (IsControl(r)) continue;
    if (base::IsSpace(r)) {
      blank = true;
      continue;
    }
    // A blank is written just before the next kept character, so runs shrink to one and none stays
    // at either end.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    base::AppendRune(out, r);
  }
  return std::string(FirstRunes(out, kMaxTitle));
}

std::string DisplayName(std::string_view name, std::string_view media_type) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const size_t slash = slashed.rfind('/');
  const std::string last = slash == std::string::npos ? slashed : slashed.substr(slash + 1);
  std::string kept;
  for (size_t i = 0; i < last.size();) {
    auto [r, w] = base::DecodeRune(last, i);
    if (!IsControl(r) && r != base::kRuneError && r != kInvalidMark) kept.append(last, i, w);
    i += w;
  }
  std::string out(base::TrimSpace(kept));
  if (out == "." || out == "..") return "";
  if (base::RuneCount(out) > kMaxName) {
    const size_t dot = out.rfind('.');
    // The extension is measured in bytes with its dot, but the room it takes in code points. One
    // over 10 bytes is treated as part of the name.
    std::string ext = dot == std::string::npos ? "" : out.substr(dot);
    if (ext.size() > 10) ext.clear();
    out = std::string(FirstRunes(out, kMaxName - base::RuneCount(ext))) + ext;
  }
  // An empty name gets no extension, so FileItem can tell that it must fall back to the file's own
  // name.
  if (!out.empty() && out.find('.') == std::string::npos) out += ExtensionForType(media_type);
  return out;
}

std::string ExtensionForType(std::string_view media_type) {
  if (media_type.empty()) return "";
  for (const auto& [type, ext] : kExtensions) {
    if (type == media_type) return std::string(ext);
  }
  // Read once, at the first type the built-in table lacks, and kept until the process ends; later
  // changes to the system's file are not seen.
  static const auto* system =
      new std::map<std::string, std::string, std::less<>>(ReadSystemTypes());
  auto it = system->find(media_type);
  return it == system->end() ? "" : "." + it->second;
}

}  // namespace tavry::shareinbox
