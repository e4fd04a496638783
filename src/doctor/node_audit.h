// What the relay node holds of the open vault: the bucket's manifest asked on a link of the
// audit's own, the reserved documents audited against it, and every note whose changes are here
// and not at the node ("not-at-node").
//
//   AuditNode(report, vault, now_ms, std::chrono::seconds(30));   // report.node_audited: it ran
//
// Thread safety: any thread while the vault is open; the node is asked on a background task of the
// vault that the caller waits for at most `bound`. The task's link is cut short when the caller
// stops waiting or the vault begins to close, so a node that never answers holds neither.
#ifndef TAVRY_DOCTOR_NODE_AUDIT_H_
#define TAVRY_DOCTOR_NODE_AUDIT_H_

#include <chrono>
#include <cstdint>

#include "doctor/report.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::doctor {

// Notes updated more recently than this may still be on their way to the node.
inline constexpr int64_t kNotAtNodeGraceMs = 10 * 60 * 1000;

// Adds the node's findings to `r` and sets `r.node_audited` when the node answered within `bound`
// (dial, manifest and reserved records together). Nothing when the vault names no node. Notes
// updated after `now_ms` less the grace are never reported; all-zero hashes never count.
void AuditNode(Report& r, reconcile::Coordinator& vault, int64_t now_ms,
               std::chrono::milliseconds bound);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_NODE_AUDIT_H_
