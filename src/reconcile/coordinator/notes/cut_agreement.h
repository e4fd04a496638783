// When the devices that share a note agree to a cut of its history: every live device seen in
// the last 30 days must have recorded that it held the bucket from the moment this device's
// state of the note was in it. The devices still waited for, each with its reason.
//
//   std::vector<CutWaiting> waiting = CutWaitingFor(Devices(home), own_hex, since, now);
//   bool agreed = waiting.empty();
//
// Thread safety: pure.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_CUT_AGREEMENT_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_CUT_AGREEMENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "notedoc/manifest/devices.h"

namespace tavry::reconcile {

// Later than any real time: a `since` that no device has caught up with.
inline constexpr int64_t kCutNever = int64_t{1} << 62;
// A device last seen longer ago than this (30 days, in ms) is not waited for.
inline constexpr int64_t kCutUnseenMs = 2'592'000'000;

inline constexpr char kWaitsNoHeld[] = "has not synced with a build that takes a cut up safely";
inline constexpr char kWaitsBehind[] = "has not synced since";

struct CutWaiting {
  std::string device;  // its name, else its platform and id, else "device" and its id
  std::string why;     // kWaitsNoHeld or kWaitsBehind, untranslated
  // "<device> (<why>)", the reason in the interface language.
  std::string Text() const;
  friend bool operator==(const CutWaiting&, const CutWaiting&) = default;
};

// The live devices of `records` other than `own_hex`, seen (or added, when never seen) within
// 30 days of `now`, whose held time is 0 or before `since`; sorted by label in byte order.
std::vector<CutWaiting> CutWaitingFor(const notedoc::DeviceMap& records, const std::string& own_hex,
                                      int64_t since, int64_t now);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_CUT_AGREEMENT_H_
