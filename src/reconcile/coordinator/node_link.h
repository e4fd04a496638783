// The ways a connection to the vault's relay node ends, as the transport reports them, so that a
// link it dropped is seen as gone and closed rather than kept for the next round or push.
//
//   if (IsConnectionGone(err)) held.link->MarkDead();
//
// Thread safety: constants and a pure function.
#ifndef TAVRY_RECONCILE_COORDINATOR_NODE_LINK_H_
#define TAVRY_RECONCILE_COORDINATOR_NODE_LINK_H_

#include "base/conn.h"
#include "base/error.h"

namespace tavry::reconcile {

inline const base::Error& ErrNodeStreamEnded = base::ErrEndOfStream;
inline const base::Error& ErrNodeUnexpectedEnd = base::ErrUnexpectedEnd;
inline const base::Error& ErrNodeConnectionClosed = base::ErrClosed;
inline const base::Error& ErrNodeNetwork = base::ErrNetwork;

// Whether `err` means the connection is gone: the stream ended, ended early, was closed, or any
// network error (a deadline that passed included: it ends the transport's connection).
bool IsConnectionGone(const base::Error& err);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NODE_LINK_H_
