// The errors of the agent door that callers tell apart, compared by identity.
#ifndef TAVRY_AGENTDOOR_ERRORS_H_
#define TAVRY_AGENTDOOR_ERRORS_H_

#include "base/error.h"

namespace tavry::agentdoor {

// `inline` gives the whole program one object per error, which comparing by identity relies on. A
// plain const here would be a separate object in each source file, and a new error with the same
// text is not the same error.
inline const base::Error ErrAnotherServing =
    base::Error::New("agentdoor: another Tavry is serving agents on this socket");
inline const base::Error ErrUnknownToken = base::Error::New("agentdoor: unknown token");
// Connection::LiveAt answers false for both a paused and an expired connection; these two errors
// tell the cases apart.
inline const base::Error ErrPaused = base::Error::New("agentdoor: the connection is paused");
inline const base::Error ErrExpired = base::Error::New("agentdoor: the connection has expired");
inline const base::Error ErrNoSuchConnection = base::Error::New("agentdoor: no such connection");
inline const base::Error ErrCodeMismatch = base::Error::New("agentdoor: the code does not match");
inline const base::Error ErrAnotherWaiting =
    base::Error::New("agentdoor: another agent is waiting to be connected");
inline const base::Error ErrNotPairing =
    base::Error::New("agentdoor: not pairing; choose Connect an agent in Tavry first");
inline const base::Error ErrNotApproved =
    base::Error::New("agentdoor: the connection was not approved");

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_ERRORS_H_
