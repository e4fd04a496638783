// "pair": devices A and B as the person meets them, each a service over an identity folder of its
// own, in this process.
#include <memory>
#include <string>

#include "nlohmann/json.hpp"
#include "persons/devices.h"
#include "persons/persons.h"

namespace tavry::persons {

base::Result<PairOutcome> Pair(const Options& options) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<PairedDevices> two, PairedDevices::Make(options));
  return two->WaitUntilItHolds();
}

std::string Describe(const PairOutcome& outcome) {
  nlohmann::ordered_json line = {{"notes_b", outcome.notes_b},
                                 {"b_in_a_keyring", outcome.b_in_a_keyring},
                                 {"session", outcome.session}};
  return line.dump() + "\n";
}

}  // namespace tavry::persons
