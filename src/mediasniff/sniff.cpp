#include "mediasniff/sniff.h"

#include <algorithm>
#include <array>

#include "base/unicode_class.h"

namespace tavry::mediasniff {
namespace {

using namespace std::string_view_literals;

bool IsWhiteSpace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// A byte that no text holds.
bool IsBinary(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// An HTML start after leading white space, its letters in any case, then a blank or ">".
bool HtmlStart(std::string_view data, std::string_view tag) {
  size_t i = 0;
  while (i < data.size() && IsWhiteSpace(static_cast<unsigned char>(data[i]))) ++i;
  data.remove_prefix(i);
  if (data.size() < tag.size() + 1) return false;
  for (size_t k = 0; k < tag.size(); ++k) {
    unsigned char want = static_cast<unsigned char>(tag[k]);
    unsigned char got = static_cast<unsigned char>(data[k]);
    if (want >= 'A' && want <= 'Z' ? Upper(got) != want : got != want) return false;
  }
  unsigned char end = static_cast<unsigned char>(data[tag.size()]);
  return end == ' ' || end == '>';
}

bool StartsAfterWhiteSpace(std::string_view data, std::string_view sig) {
  size_t i = 0;
  while (i < data.size() && IsWhiteSpace(static_cast<unsigned char>(data[i]))) ++i;
  return data.substr(i).starts_with(sig);
}

// `data` matches `pattern` under `mask` from its first byte.
bool Masked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if ((data[i] & mask[i]) != pattern[i]) return false;
  }
  return true;
}

// ISO base media files whose brands name MP4.
bool IsMp4(std::string_view data) {
  if (data.size() < 12) return false;
  uint32_t box = static_cast<uint32_t>(static_cast<unsigned char>(data[0])) << 24 |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[1])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[2])) << 8 |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[3]));
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (size_t at = 8; at + 3 <= box; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

struct Exact {
  std::string_view sig;
  std::string_view type;
};

// Signatures matched from the first byte, in the standard's order after the scriptable ones.
constexpr std::array kExact = {
    Exact{"%PDF-"sv, "application/pdf"sv},
    Exact{"%!PS-Adobe-"sv, "application/postscript"sv},
    Exact{"\xfe\xff"sv, "text/plain; charset=utf-16be"sv},
    Exact{"\xff\xfe"sv, "text/plain; charset=utf-16le"sv},
    Exact{"\xef\xbb\xbf"sv, "text/plain; charset=utf-8"sv},
    Exact{"\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Exact{"\x00\x00\x02\x00"sv, "image/x-icon"sv},
    Exact{"BM"sv, "image/bmp"sv},
    Exact{"GIF87a"sv, "image/gif"sv},
    Exact{"GIF89a"sv, "image/gif"sv},
    Exact{"\x89PNG\x0d\x0a\x1a\x0a"sv, "image/png"sv},
    Exact{"\xff\xd8\xff"sv, "image/jpeg"sv},
    Exact{"ID3"sv, "audio/mpeg"sv},
    Exact{"OggS\x00"sv, "application/ogg"sv},
    Exact{"MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
    Exact{"\x1a\x45\xdf\xa3"sv, "video/webm"sv},
    Exact{"\x52\x61\x72\x21\x1a\x07\x00"sv, "application/x-rar-compressed"sv},
    Exact{"\x52\x61\x72\x21\x1a\x07\x01\x00"sv, "application/x-rar-compressed"sv},
    Exact{"\x00\x61\x73\x6d"sv, "application/wasm"sv},
    Exact{"\x1f\x8b\x08"sv, "application/x-gzip"sv},
    Exact{"PK\x03\x04"sv, "application/zip"sv},
    Exact{"\x00\x01\x00\x00"sv, "font/ttf"sv},
    Exact{"OTTO"sv, "font/otf"sv},
    Exact{"ttcf"sv, "font/collection"sv},
    Exact{"wOFF"sv, "font/woff"sv},
    Exact{"wOF2"sv, "font/woff2"sv},
};

constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

constexpr std::array<std::string_view, 13> kMediaExtensions = {
    ".flac", ".m4a", ".opus", ".oga",  ".aac",  ".mkv", ".m4v",
    ".mov",  ".ogv", ".3gp",  ".avif", ".heic", ".jxl",
};

std::string Extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return base::ToLower(name.substr(dot));
}

}  // namespace

std::string Sniff(std::string_view first) {
  std::string_view data = first.substr(0, std::min(first.size(), kSniffBytes));
  for (std::string_view tag : kHtmlTags) {
    if (HtmlStart(data, tag)) return "text/html; charset=utf-8";
  }
  if (StartsAfterWhiteSpace(data, "<?xml")) return "text/xml; charset=utf-8";
  for (const Exact& e : kExact) {
    if (data.starts_with(e.sig)) return std::string(e.type);
  }
  static constexpr std::string_view kRiffMask =
      "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv;
  if (Masked(data, "RIFF\x00\x00\x00\x00WEBPVP"sv,
             "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff"sv)) {
    return "image/webp";
  }
  if (Masked(data,
             "FORM\x00\x00\x00\x00"
             "AIFF"sv,
             kRiffMask))
    return "audio/aiff";
  if (Masked(data,
             "RIFF\x00\x00\x00\x00"
             "AVI "sv,
             kRiffMask))
    return "video/avi";
  if (Masked(data, "RIFF\x00\x00\x00\x00WAVE"sv, kRiffMask)) return "audio/wave";
  if (IsMp4(data)) return "video/mp4";
  // The embedded OpenType font's magic number at offset 34.
  if (data.size() >= 36 && data.substr(34, 2) == "LP") return "application/vnd.ms-fontobject";
  for (unsigned char c : data) {
    if (IsBinary(c)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

bool IsEmbeddable(std::string_view first, std::string_view path) {
  std::string type = Sniff(first);
  if (type.starts_with("image/") || type.starts_with("video/") || type.starts_with("audio/") ||
      type == "application/pdf" || type == "application/ogg") {
    return true;
  }
  if (type != "application/octet-stream") return false;
  std::string ext = Extension(path);
  return std::find(kMediaExtensions.begin(), kMediaExtensions.end(), ext) != kMediaExtensions.end();
}

}  // namespace tavry::mediasniff
