#include "telemetry/scrubber.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/trim_space.h"
#include "telemetry/cut.h"
#include "telemetry/hide.h"
#include "telemetry/hide_words.h"

namespace tavry::telemetry {
namespace {

// Each pass only hides; a handful settles any text met so far.
constexpr int kMaxHidingPasses = 8;
constexpr std::string_view kSegmentKeeps = "-_.~$&+:=@";
constexpr std::string_view kPathKeeps = "-_.~$&+:=@/;,";

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The folder as a link writes it: every byte outside `keeps` and the ASCII letters and digits as
// "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view folder, std::string_view keeps) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(folder.size() * 3);
  for (char c : folder) {
    if (IsAlnum(c) || keeps.find(c) != std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    auto b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

void AddFolder(std::vector<Replacement>& pairs, std::string_view folder, std::string_view marker) {
  size_t end = folder.find_last_not_of("/\\");
  folder = end == std::string_view::npos ? std::string_view() : folder.substr(0, end + 1);
  // A folder this short ("", "/", "C") would replace far more than the folder.
  if (folder.size() < 2) return;
  pairs.push_back({std::string(folder), std::string(marker)});
  for (std::string_view keeps : {kSegmentKeeps, kPathKeeps}) {
    std::string encoded = PercentEncode(folder, keeps);
    if (encoded != folder) pairs.push_back({std::move(encoded), std::string(marker)});
  }
}

// The first `needle` in `text` at or after `from`. memmem rather than std::string::find, which
// stops at every "/" of a stack to compare a folder beginning with one: a 16 KB stack is mostly
// slashes.
size_t Find(std::string_view text, std::string_view needle, size_t from) {
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit == nullptr ? std::string::npos
                        : static_cast<size_t>(static_cast<const char*>(hit) - text.data());
}

std::string HideAll(std::string_view text) {
  std::string out = HideUrlPaths(text);
  out = HideMarkedTails(out);
  out = HidePaths(out);
  out = HideDoubleQuoted(out);
  out = HideSingleQuoted(out);
  out = HideCurlyQuoted(out);
  out = HideMarkedTexts(out);
  out = HideTagsAndHeadings(out);
  out = HideEmailAddresses(out);
  return HideNamedValues(out);
}

}  // namespace

Scrubber::Scrubber(std::string home, std::string config, VaultFolders vaults)
    : home_(std::move(home)), config_(std::move(config)), vaults_(std::move(vaults)) {}

std::vector<Replacement> Scrubber::Replacements() const {
  std::vector<Replacement> pairs;
  if (vaults_) {
    for (const std::string& folder : vaults_()) AddFolder(pairs, folder, "<vault>");
  }
  AddFolder(pairs, config_, "<config>");
  AddFolder(pairs, home_, "~");
  // Longest first, so a vault inside the home folder becomes "<vault>", not "~/" and the rest.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Replacement& a, const Replacement& b) {
    return a.from.size() > b.from.size();
  });
  return pairs;
}

std::string Scrubber::Message(std::string_view message) const {
  // Valid UTF-8 from here on, so each hiding step reads characters, not stray bytes.
  std::string text = ValidRuns(ApplyReplacements(message, Replacements()));
  // Hiding one span can make another match: in "' x 'y' " the first quote finds no closing
  // quote while a letter follows, and does once 'y' reads '…'. The steps run again until nothing
  // changes, so a kept message scrubbed once more stays as it is; an ordinary message is settled
  // after one pass.
  for (int pass = 0; pass < kMaxHidingPasses; ++pass) {
    std::string hidden(base::TrimSpace(HideAll(text)));
    if (hidden == text) break;
    text = std::move(hidden);
  }
  return Cut(text, kMessageLimit);
}

std::string Scrubber::Stack(std::string_view stack) const {
  std::string text = ApplyReplacements(stack, Replacements());
  size_t end = text.find_last_not_of('\n');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return Cut(text, kStackLimit);
}

std::string ApplyReplacements(std::string_view text, const std::vector<Replacement>& pairs) {
  std::string current(text);
  std::string next;
  // A percent-encoded folder cannot be in a text without "%", and most stacks have none: their
  // scans are skipped.
  bool has_percent = current.find('%') != std::string::npos;
  for (const Replacement& pair : pairs) {
    if (pair.from.empty()) continue;
    if (!has_percent && pair.from.find('%') != std::string::npos) continue;
    size_t at = Find(current, pair.from, 0);
    if (at == std::string::npos) continue;
    next.clear();
    size_t copied = 0;
    for (; at != std::string::npos; at = Find(current, pair.from, copied)) {
      next.append(current, copied, at - copied);
      next.append(pair.to);
      copied = at + pair.from.size();
    }
    next.append(current, copied);
    std::swap(current, next);
    has_percent = has_percent || pair.to.find('%') != std::string::npos;
  }
  return current;
}

}  // namespace tavry::telemetry
