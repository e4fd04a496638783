// What an unfinished close left, told against a time the caller gives: the marker's age is the
// one figure of the report that depends on when it is read.
//
//   ReportLastCloseAt(hidden_dir, base::NowUnixMillis());   // what ReportLastClose does
//
// Thread safety: as ReportLastClose (coordinator.h).
#ifndef TAVRY_RECONCILE_COORDINATOR_CLOSE_REPORT_H_
#define TAVRY_RECONCILE_COORDINATOR_CLOSE_REPORT_H_

#include <cstdint>
#include <string>

namespace tavry::reconcile {

// ReportLastClose with the marker's age told against `now_ms` (Unix milliseconds).
void ReportLastCloseAt(const std::string& hidden_dir, int64_t now_ms);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CLOSE_REPORT_H_
