#include "orgs/org_node.h"

#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::orgs {

vsync::NodeRef NodeRefOf(reconcile::Coordinator& vault, const reconcile::PersonContext& person) {
  reconcile::CloudSync& cloud = vault.sync().cloud();
  if (std::string addr = cloud.CloudURL(); !addr.empty()) {
    return vsync::NodeRef{std::move(addr), cloud.CloudWSPort()};
  }
  if (reconcile::DefaultNodeFunc node = person.DefaultNodeHook()) {
    reconcile::DefaultNode d = node();
    if (!d.address.empty()) return vsync::NodeRef{d.address, d.ws_port};
  }
  return vsync::NodeRef{};
}

}  // namespace tavry::orgs
