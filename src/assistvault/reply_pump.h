// Carries an endpoint's reply to the asking device as relay parts: the first piece at once, then
// whatever came meanwhile joined into one part, at most one part every kPartGap. A fast
// endpoint's thousands of small pieces so cost the session a few dozen messages, while a slow
// endpoint's pieces each go out as they come.
//
//   TAVRY_ASSIGN_OR_RETURN(size_t characters, PumpReply(stream, reading, send));
//
// Thread safety: the stream is read on a thread of its own; `send` runs on the caller's.
#ifndef TAVRY_ASSISTVAULT_REPLY_PUMP_H_
#define TAVRY_ASSISTVAULT_REPLY_PUMP_H_

#include <chrono>
#include <cstddef>
#include <stop_token>

#include "assist/delta_stream.h"
#include "assistvault/assist_vault.h"
#include "base/result.h"

namespace tavry::assistvault {

inline constexpr std::chrono::milliseconds kPartGap{2};

// Reads `stream` to its end and sends its text, done flag and usage in order; the bytes of text
// sent. At the first failed send it stops `reading`, which must stop the stream's reply, and
// gives the send's error.
base::Result<size_t> PumpReply(assist::DeltaStream& stream, std::stop_source& reading,
                               const RelaySend& send);

}  // namespace tavry::assistvault

#endif  // TAVRY_ASSISTVAULT_REPLY_PUMP_H_
