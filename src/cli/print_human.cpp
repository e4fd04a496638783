/*
 * Renders a door answer as lines for a person. PrintHuman parses the body once and passes it to
 * the printer for the word. The printers read members through Text, Number, Flag and List, which
 * fall back to an empty string, zero, false or an empty array, so an answer of the wrong shape
 * prints less instead of failing. Strings from the answer pass through ForTerminal before they are
 * written.
 */
#include <cctype>
#include <nlohmann/json.hpp>

#include "base/time_layout.h"
#include "base/utf8.h"
#include "cli/answers.h"
#include "cli/read_words.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

// Compares byte by byte. The casts matter because std::tolower is undefined for a negative char,
// which bytes above 127 are where char is signed.
bool SameFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The member `key` of an object, matched exactly or else without regard to case; null when none.
const Json& At(const Json& o, std::string_view key, bool fold = false) {
  // A static null lets a miss return a reference too. A hit refers into `o`, so it is valid only
  // as long as `o` is.
  static const Json kNull;
  if (!o.is_object()) return kNull;
  if (auto it = o.find(key); it != o.end()) return *it;
  if (fold) {
    // Reached only when no key matches exactly. Keys are walked in sorted order, so of "PATH" and
    // "Path" a search for "path" takes "PATH".
    for (auto it = o.begin(); it != o.end(); ++it) {
      if (SameFold(it.key(), key)) return it.value();
    }
  }
  return kNull;
}

std::string Text(const Json& o, std::string_view key, bool fold = false) {
  const Json& v = At(o, key, fold);
  return v.is_string() ? ForTerminal(v.get<std::string>()) : "";
}

// Any JSON number is accepted, and a fraction is cut off: 3.7 reads as 3. Zero also stands for a
// missing member, which When and Status rely on.
int64_t Number(const Json& o, std::string_view key) {
  const Json& v = At(o, key);
  return v.is_number() ? v.get<int64_t>() : 0;
}

bool Flag(const Json& o, std::string_view key) {
  const Json& v = At(o, key);
  return v.is_boolean() && v.get<bool>();
}

// The static empty array gives range-for loops something that outlives the call, so the printers
// need no check of their own.
const Json& List(const Json& o, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json& v = At(o, key);
  return v.is_array() ? v : kEmpty;
}

// Padded with blanks to `width` code points.
std::string Pad(std::string s, size_t width) {
  // Counted in code points, not bytes: "é" is two bytes but gets two blanks at width 3. Longer
  // text is left whole, which shifts the rest of its line.
  size_t n = base::RuneCount(s);
  if (n < width) s.append(width - n, ' ');
  return s;
}

void Ls(const Json& a, std::ostream& out) {
  for (const Json& e : List(a, "entries"))
    out << Text(e, "path") << (Flag(e, "folder") ? "/" : "") << "\n";
  // After --all the answer is rebuilt with "entries" alone, so this flag reads false and no hint
  // is printed.
  if (!Flag(a, "truncated")) return;
  out << "… (more: tavry ls --cursor " << Number(a, "cursor") << ", or --all)\n";
}

void Log(const Json& a, std::ostream& out) {
  for (const Json& v : List(a, "versions")) {
    out << When(Number(v, "time")) << "  " << Pad(Text(v, "author"), 20) << " "
        << Text(v, "summary") << "\n";
  }
}

void Graph(const Json& a, std::ostream& out) {
  for (const Json& e : List(a, "edges")) {
    // Edge members are looked up with case folding, unlike those of the other answers, so both
    // "kind" and "Kind" are found.
    std::string kind = Text(e, "kind", true), label = Text(e, "label", true);
    if (!label.empty()) kind += " " + label;
    std::string from = Text(e, "from", true);
    out << Pad(kind, 9) << " ";
    if (!from.empty()) out << from << " → ";
    out << Text(e, "path", true) << "  (" << Text(e, "reason", true) << ")\n";
  }
  if (Flag(a, "truncated")) out << "… (more than the limit; the note's own links come first)\n";
}

void Search(const Json& a, std::ostream& out) {
  for (const Json& h : List(a, "hits")) {
    out << Text(h, "path") << "  (" << Text(h, "title") << ")\n";
    std::string snippet = Text(h, "snippet");
    // Line feeds left in the snippet would break the layout of one indented line per hit.
    std::replace(snippet.begin(), snippet.end(), '\n', ' ');
    if (!snippet.empty()) out << "    " << snippet << "\n";
  }
}

void Changes(const Json& a, std::ostream& out) {
  for (const Json& c : List(a, "changes")) {
    std::string author = Text(c, "author");
    out << When(Number(c, "modified")) << "  " << Text(c, "path")
        << (author.empty() ? "" : "  by " + author) << "\n";
  }
  // Printed even when the list is empty, so there is still a value to pass to the next call.
  out << "next: --since " << Number(a, "next") << "\n";
}

void Status(const Json& a, std::ostream& out) {
  std::string tools;
  for (const Json& t : List(a, "tools")) {
    if (t.is_string()) tools += (tools.empty() ? "" : ", ") + ForTerminal(t.get<std::string>());
  }
  // Zero, or no such member, means no expiry. It is tested here because When would turn it into
  // blanks.
  int64_t expires = Number(a, "expires");
  out << Text(a, "name") << ", connected to " << Text(a, "vault") << " ("
      << (Flag(a, "vaultOpen") ? "open" : "not open in Tavry") << ")\nexpires "
      << (expires == 0 ? "never" : When(expires)) << "\ntools: " << tools << "\n";
}

}  // namespace

std::string When(int64_t unix_ms) {
  // As wide as a printed time, so the columns after it stay aligned.
  if (unix_ms == 0) return std::string(16, ' ');
  return base::FormatTime("2006-01-02 15:04", unix_ms, base::Zone::kLocal);
}

void PrintHuman(std::string_view word, std::string_view body, std::ostream& out) {
  // A word without a printer here, such as `cat`, writes nothing.
  Json a = ReadJSON(body);
  if (word == "ls") Ls(a, out);
  if (word == "log") Log(a, out);
  if (word == "graph") Graph(a, out);
  if (word == "search") Search(a, out);
  if (word == "changes") Changes(a, out);
  if (word == "status") Status(a, out);
}

}  // namespace tavry::cli
