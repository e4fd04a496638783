/*
 * Turns the command line into Options, or into the first error met. A leading "make" selects which
 * flags are accepted, then one pass over the words fills the fields. Checks that need more than
 * one flag wait until after the loop, so the order of flags doesn't matter to them.
 */
#include <charconv>
#include <string>

#include "base/error.h"
#include "twodev/twodev.h"

namespace tavry::twodev {

namespace {

base::Error Bad(std::string why) { return base::Error::New("twodev: " + why); }

// from_chars skips no spaces and takes no sign for an unsigned value, and it stops at the first
// non-digit. "12k" parses as 12 with end on the "k", so comparing end with the end of the text is
// what refuses it.
base::Result<uint64_t> Number(std::string_view flag, std::string_view text, uint64_t most) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > most) {
    return Bad(std::string(flag) + " needs a number up to " + std::to_string(most) + ", not \"" +
               std::string(text) + "\"");
  }
  return value;
}

}  // namespace

base::Result<Options> ParseOptions(std::span<const std::string_view> args) {
  Options options;
  // Only the first word can be "make"; further on it would be read as a flag.
  options.make = !args.empty() && args[0] == "make";
  bool named = false;
  bool counted = false;
  for (size_t i = options.make ? 1 : 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    // This flag stands alone, so it must be handled before the next word is taken as a value.
    if (flag == "--share-folder" && !options.make) {
      options.share_folder = true;
      continue;
    }
    if (i + 1 == args.size()) return Bad(std::string(flag) + " needs a value");
    // The word after a flag is its value whatever it looks like: "--node --dir x" sets node to
    // "--dir" and then fails on "x" for want of a value.
    std::string_view value = args[++i];
    if (flag == "--node") {
      options.node = value;
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--identity" && options.make) {
      options.identities.emplace_back(value);
    } else if (flag == "--people" && options.make) {
      // An empty role is refused here because the checks after the loop read an empty people as
      // "no B asked for".
      if (value.empty()) return Bad("--people needs B's role");
      options.people = value;
    } else if (flag == "--name" && options.make) {
      options.name = value;
      named = true;
    } else if (flag == "--notes") {
      TAVRY_ASSIGN_OR_RETURN(uint64_t notes, Number(flag, value, kMaxNotes));
      options.notes = static_cast<int>(notes);
      // Records that the flag was given, not its value, so even a value equal to the default
      // clashes with --share-folder.
      counted = true;
    } else if (flag == "--size") {
      TAVRY_ASSIGN_OR_RETURN(options.size, Number(flag, value, kMaxNoteBytes));
      counted = true;
    } else {
      return Bad("unknown flag " + std::string(flag));
    }
  }
  if (options.share_folder && counted) {
    return Bad("--share-folder writes notes of its own, so it takes no --notes or --size");
  }
  if (named && options.people.empty()) return Bad("--name names B, so it goes with --people");
  // A plain "make" works without a node; making B's copy needs one, as does each run without
  // "make".
  if (options.node.empty() && (!options.make || !options.people.empty()))
    return Bad("--node names the relay node to sync through");
  if (options.dir.empty()) return Bad("--dir names the folder of the two devices");
  if (options.make && options.identities.empty()) {
    return Bad("--identity names a settings folder the program runs read their identity from");
  }
  return options;
}

}  // namespace tavry::twodev
