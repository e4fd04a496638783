// The vault check's audit "rejections-not-honored": once the vault records rejections, every
// live device whose build does not honour them may push a rejected record back.
//
//   AuditHonors(report, *home_manifest);
//
// Thread safety: a pure function of the document it is handed.
#ifndef TAVRY_DOCTOR_HONORS_AUDIT_H_
#define TAVRY_DOCTOR_HONORS_AUDIT_H_

#include "crdt/doc.h"
#include "doctor/report.h"

namespace tavry::doctor {

inline constexpr char kRejectionsNotHonored[] = "rejections-not-honored";

// Nothing while the home membership document records no rejection that counts; else one
// finding naming, sorted, every live device declaring an honours level below 1 (its name, else
// its id shortened to "abcd 1234").
void AuditHonors(Report& r, const crdt::Reader& home);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_HONORS_AUDIT_H_
