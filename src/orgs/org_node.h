// The relay node for organisation records made from a vault: the vault's own node, else the
// application's default node.
//
//   vsync::NodeRef node = NodeRefOf(vault, person);   // empty address: no node at all
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_ORGS_ORG_NODE_H_
#define TAVRY_ORGS_ORG_NODE_H_

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/node_ref.h"

namespace tavry::orgs {

vsync::NodeRef NodeRefOf(reconcile::Coordinator& vault, const reconcile::PersonContext& person);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_ORG_NODE_H_
