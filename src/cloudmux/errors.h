// The errors a session and its streams report; compared by identity.
#ifndef TAVRY_CLOUDMUX_ERRORS_H_
#define TAVRY_CLOUDMUX_ERRORS_H_

#include "base/error.h"

namespace tavry::cloudmux {

// The session ended (or this stream did) before or during the operation.
inline const base::Error ErrConnClosed =
    base::Error::New("cloudmux: the connection to the node closed");
inline const base::Error ErrOpenUnanswered =
    base::Error::New("cloudmux: the node did not answer an open");
inline const base::Error ErrTooManyTargets = base::Error::New("cloudmux: too many publish targets");
inline const base::Error ErrTooManyStreams =
    base::Error::New("cloudmux: too many streams on one connection");
// A peer that granted credit once and then none for the session's give-up time.
inline const base::Error ErrCreditStalled =
    base::Error::New("cloudmux: the far end stopped granting credit");

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_ERRORS_H_
