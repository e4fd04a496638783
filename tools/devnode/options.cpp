/*
 * Turns the command line into an Options value in one pass from left to right. Flags that stand
 * alone are tried first, by direct comparison and then in two tables that map a name to a bool
 * member; what matches none of them takes the next argument as its value. Small helpers check and
 * convert those values, and the first failure ends the parse with its error. Rules that involve
 * two flags wait until the loop is over, because flags may come in any order. A flag given twice
 * keeps its last value.
 */
#include "devnode/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavry::devnode {

namespace {

base::Error Bad(std::string why) { return base::Error::New("devnode: " + why); }

// Takes plain decimal digits that fill the whole text. from_chars accepts no sign or leading space
// for an unsigned type, stops at the first other character and reports overflow through ec. So
// "12" gives 12, while "12k" leaves end before the k and is refused, as are "-1", "" and a number
// past 64 bits.
base::Result<uint64_t> Number(std::string_view flag, std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return Bad(std::string(flag) + " needs a number, not \"" + std::string(text) + "\"");
  }
  return value;
}

base::Result<uint16_t> Port(std::string_view flag, std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t port, Number(flag, text));
  // Checked before the cast, which would otherwise wrap 65536 to 0, a value that asks for a free
  // port.
  if (port > 65535) return Bad(std::string(flag) + " needs a port, not " + std::string(text));
  return static_cast<uint16_t>(port);
}

// Splits at commas and drops empty pieces. With "a,,b" the first round adds "a" and leaves ",b",
// the second finds the comma at 0 and adds nothing, the third adds "b". A text of commas alone
// gives an empty list, which for recovery_kinds means no restriction.
std::vector<std::string> SplitKinds(std::string_view list) {
  std::vector<std::string> kinds;
  while (!list.empty()) {
    size_t comma = std::min(list.find(','), list.size());
    if (comma > 0) kinds.emplace_back(list.substr(0, comma));
    // Without a comma left, comma equals the size and comma + 1 would pass the end; the min keeps
    // remove_prefix within the view and empties it, which ends the loop.
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return kinds;
}

// KIND=TEXT, KIND not empty.
base::Result<void> KindAndText(std::string_view flag, std::string_view value, std::string& kind,
                               std::string& text) {
  // Only the first '=' splits, so the text may hold more of them: "put=a=b" gives kind "put" and
  // text "a=b". "put=" passes with an empty text. The outputs are written only once the value is
  // accepted.
  size_t eq = value.find('=');
  if (eq == 0 || eq == std::string_view::npos) return Bad(std::string(flag) + " needs KIND=TEXT");
  kind = value.substr(0, eq);
  text = value.substr(eq + 1);
  return base::Ok();
}

}  // namespace

base::Result<Options> ParseOptions(std::span<const std::string_view> args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    if (flag == "--refuse-opens") {
      options.faults.refuse_opens = true;
      continue;
    }
    if (flag == "--never-grant") {
      options.faults.never_grant = true;
      continue;
    }
    if (flag == "--oversize-frames") {
      options.faults.oversize_frames = true;
      continue;
    }
    // A new switch without a value needs just a row here or in the table below. It must be matched
    // before the value is fetched, or it would swallow the argument after it.
    const std::pair<std::string_view, bool ModelFaults::*> model_switches[] = {
        {"--models-no-range", &ModelFaults::no_range},
        {"--models-416", &ModelFaults::always_416},
        {"--models-extra-byte", &ModelFaults::extra_byte},
        {"--models-flip-byte", &ModelFaults::flip_byte},
    };
    auto model_on = std::find_if(std::begin(model_switches), std::end(model_switches),
                                 [&](const auto& s) { return s.first == flag; });
    if (model_on != std::end(model_switches)) {
      options.model_faults.*(model_on->second) = true;
      continue;
    }
    const std::pair<std::string_view, bool Faults::*> switches[] = {
        {"--forget-puts", &Faults::forget_puts},
        {"--drop-piece", &Faults::drop_piece},
        {"--lie-digest", &Faults::lie_digest},
        {"--phantom-keys", &Faults::phantom_keys},
        {"--swap-bytes", &Faults::swap_bytes},
        {"--stale-recovery", &Faults::stale_recovery},
        {"--foreign-writer", &Faults::foreign_writer},
        {"--no-pieces", &Faults::no_pieces},
        {"--silent-recovery", &Faults::silent_recovery},
        {"--no-challenge", &Faults::no_challenge},
    };
    auto on = std::find_if(std::begin(switches), std::end(switches),
                           [&](const auto& s) { return s.first == flag; });
    if (on != std::end(switches)) {
      options.faults.*(on->second) = true;
      continue;
    }
    // The name has not been looked up among the value flags yet, so an unknown flag in last place
    // is reported as lacking a value too.
    if (i + 1 == args.size()) return Bad(std::string(flag) + " needs a value");
    // Moves past the value, whatever it looks like: in "--data --ws" the folder becomes "--ws".
    std::string_view value = args[++i];
    if (flag == "--listen") {
      options.listen = value;
    } else if (flag == "--tls-cert") {
      options.tls_cert = value;
    } else if (flag == "--tls-key") {
      options.tls_key = value;
    } else if (flag == "--tls") {
      TAVRY_ASSIGN_OR_RETURN(options.tls_port, Port(flag, value));
    } else if (flag == "--ws") {
      // ws_port is optional because 0 is a real request, for a free port; an unset one means the
      // flag was not given.
      TAVRY_ASSIGN_OR_RETURN(options.ws_port, Port(flag, value));
    } else if (flag == "--data") {
      options.data = value;
    } else if (flag == "--push-service") {
      options.push_service = value;
    } else if (flag == "--models") {
      options.models = value;
    } else if (flag == "--models-cut-after") {
      TAVRY_ASSIGN_OR_RETURN(options.model_faults.cut_after, Number(flag, value));
    } else if (flag == "--models-rate") {
      TAVRY_ASSIGN_OR_RETURN(options.model_faults.rate, Number(flag, value));
    } else if (flag == "--refuse-hello") {
      options.faults.refuse_hello = value;
    } else if (flag == "--challenge-error") {
      options.faults.challenge_error = value;
    } else if (flag == "--cut-after") {
      TAVRY_ASSIGN_OR_RETURN(options.faults.cut_after, Number(flag, value));
    } else if (flag == "--short-getmany") {
      TAVRY_ASSIGN_OR_RETURN(options.faults.short_getmany, Number(flag, value));
    } else if (flag == "--bucket-cap") {
      TAVRY_ASSIGN_OR_RETURN(uint64_t cap, Number(flag, value));
      // A cap above INT64_MAX is lowered to it, since the plain cast would make it negative. 0
      // stays 0, which means no cap.
      options.bucket_cap = static_cast<int64_t>(std::min<uint64_t>(cap, INT64_MAX));
    } else if (flag == "--refuse-moves") {
      TAVRY_ASSIGN_OR_RETURN(options.faults.refuse_moves, Number(flag, value));
    } else if (flag == "--recovery-kinds") {
      options.faults.recovery_kinds = SplitKinds(value);
    } else if (flag == "--refuse-recovery") {
      TAVRY_RETURN_IF_ERROR(KindAndText(flag, value, options.faults.refuse_recovery_kind,
                                        options.faults.refuse_recovery_text));
    } else if (flag == "--refuse-kind") {
      TAVRY_RETURN_IF_ERROR(
          KindAndText(flag, value, options.faults.refuse_kind, options.faults.refuse_text));
    } else if (flag == "--status-deleted") {
      // Engages the optional even for an empty value, so the fault is then on with an empty
      // notice.
      options.faults.status_deleted.emplace(value.begin(), value.end());
    } else if (flag == "--delay") {
      TAVRY_ASSIGN_OR_RETURN(uint64_t ms, Number(flag, value));
      options.faults.delay = std::chrono::milliseconds(ms);
    } else {
      return Bad("unknown flag " + std::string(flag));
    }
  }
  // True when exactly one of the two is set. An empty value counts as not given.
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    return Bad("--tls-cert and --tls-key go together");
  }
  return options;
}

}  // namespace tavry::devnode
