/*
 * Turns the command line into Options: the first argument picks the command, and the rest are read
 * as pairs of flag and value. The first mistake ends the parse with an error fit to show the user,
 * and the required flags are checked once all pairs are read.
 */
#include <charconv>
#include <string>

#include "base/error.h"
#include "persons/persons.h"

namespace tavry::persons {
namespace {

base::Error Bad(std::string why) { return base::Error::New("persons: " + why); }

// The whole text must be a number within both bounds: "12x" stops at the x and is refused, as are
// "+5" and values too large for an int.
base::Result<int> Number(std::string_view flag, std::string_view text, int least, int most) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < least ||
      value > most) {
    return Bad(std::string(flag) + " needs a number from " + std::to_string(least) + " to " +
               std::to_string(most) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace

base::Result<Options> ParseOptions(std::span<const std::string_view> args) {
  Options options;
  if (!args.empty() && args[0] == "pair") {
    options.command = Command::kPair;
  } else if (!args.empty() && args[0] == "revoke") {
    options.command = Command::kRevoke;
  } else if (!args.empty() && args[0] == "recover") {
    options.command = Command::kRecover;
  } else if (!args.empty() && args[0] == "third") {
    options.command = Command::kThird;
  } else {
    return Bad("the command is \"pair\", \"revoke\", \"recover\" or \"third\"");
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    // Whatever follows a flag is its value, even another flag: "--notes --wait" fails as a bad
    // number. A repeated flag keeps its last value.
    if (i + 1 == args.size()) return Bad(std::string(flag) + " needs a value");
    const std::string_view value = args[++i];
    if (flag == "--node") {
      options.node = value;
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--notes") {
      TAVRY_ASSIGN_OR_RETURN(options.notes, Number(flag, value, 1, kMaxNotes));
    } else if (flag == "--wait") {
      TAVRY_ASSIGN_OR_RETURN(int seconds, Number(flag, value, 1, kMaxWaitSeconds));
      options.wait = std::chrono::seconds(seconds);
    } else {
      return Bad("unknown flag " + std::string(flag));
    }
  }
  // Catches an explicitly empty value as well as a flag left out.
  if (options.node.empty()) return Bad("--node names the relay node to pair through");
  if (options.dir.empty()) return Bad("--dir names the folder of the devices");
  return options;
}

}  // namespace tavry::persons
