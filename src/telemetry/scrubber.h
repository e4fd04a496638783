// Scrubbing problem texts before they are kept for a report: the user's vault folders, the
// settings folder and the home folder become "<vault>", "<config>" and "~", and in messages the
// file names behind "<vault>" and "~", the user's other paths (notes, folders, attachments,
// anything percent-encoded), the addresses of URLs, every quoted text (in any of the quote marks
// "", '', “”, ‘’, «», ‹›, „“ and backticks), note links, tags and headings, e-mail addresses and
// the values given after a secret's or a search's name are hidden, so that a report names no
// note, file or text of the user.
//
//   Scrubber s("/home/user", "/home/user/.config/tavry",
//              [] { return std::vector<std::string>{"/home/user/Notes"}; });
//   s.Message("open /home/user/Notes/Diary/today.md: permission denied");
//   // "open <vault>/…: permission denied"
//
// Thread safety: a plain value; concurrent calls are safe when the vault-folder function is.
#ifndef TAVRY_TELEMETRY_SCRUBBER_H_
#define TAVRY_TELEMETRY_SCRUBBER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::telemetry {

inline constexpr size_t kMessageLimit = 1024;
inline constexpr size_t kStackLimit = 16384;

struct Replacement {
  std::string from;
  std::string to;
};

// The folders of the vaults open at the moment of the call.
using VaultFolders = std::function<std::vector<std::string>()>;

class Scrubber {
 public:
  // `vaults` may be empty (no vault is ever replaced).
  Scrubber(std::string home, std::string config, VaultFolders vaults = {});

  // The scrubbed message: valid UTF-8 of at most kMessageLimit bytes, empty for a message of only
  // white space.
  std::string Message(std::string_view message) const;
  // The stack with folders replaced and trailing line breaks removed: valid UTF-8 of at most
  // kStackLimit bytes. Quoted texts and file names stay, they are what makes a stack useful.
  std::string Stack(std::string_view stack) const;

  // The folder replacements, longest `from` first, built afresh so that vaults opened or closed
  // since the last call count.
  std::vector<Replacement> Replacements() const;

 private:
  std::string home_;
  std::string config_;
  VaultFolders vaults_;
};

// `text` with every occurrence of each pair's `from` replaced by its `to`, pair by pair in order.
std::string ApplyReplacements(std::string_view text, const std::vector<Replacement>& pairs);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_SCRUBBER_H_
