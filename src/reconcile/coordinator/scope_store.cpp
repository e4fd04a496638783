/*
 * Hands out a reference to the store held by the vault's context.
 */
#include "reconcile/coordinator/scope_store.h"

#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

vsync::DocStore& ScopeStore::Of(Coordinator& vault) { return *vault.cx_->docs; }

}  // namespace tavry::reconcile
