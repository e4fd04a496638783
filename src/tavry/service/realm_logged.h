// The organisation methods' failures that the page shows only as their text are logged too,
// naming the step: "[realm] reading the plan's people: <the error>". The error goes back
// unchanged.
#ifndef TAVRY_TAVRY_SERVICE_REALM_LOGGED_H_
#define TAVRY_TAVRY_SERVICE_REALM_LOGGED_H_

#include <string_view>

#include "base/error.h"
#include "base/log.h"

namespace tavry {

inline base::Error LoggedRealmFailure(std::string_view step, const base::Error& err) {
  base::Logf("[realm] {}: {}", step, err.Text());
  return err;
}

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_REALM_LOGGED_H_
