// Wall-clock readings of the template tokens: a date shifted by calendar units keeps its wall-clock
// fields, so the formatter works on those fields rather than on an instant.
#ifndef TAVRY_NOTETEMPLATE_INTERNAL_CIVIL_H_
#define TAVRY_NOTETEMPLATE_INTERNAL_CIVIL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "caldate/caldate.h"

namespace tavry::notetemplate::internal {

// `unix_ms` in local time (TZ); read as UTC when the C library cannot represent it.
caldate::CivilTime LocalCivil(int64_t unix_ms);

// Format of notetemplate.h over wall-clock fields.
std::string FormatCivil(const caldate::CivilTime& t, std::string_view format,
                        std::string_view lang);

}  // namespace tavry::notetemplate::internal

#endif  // TAVRY_NOTETEMPLATE_INTERNAL_CIVIL_H_
