// State that lives beside a vault runtime without being one of its members: one value of each
// type per runtime, made at the first use and let go once the runtime's last holder lets go of it
// (at the next lookup of that type).
//
//   std::shared_ptr<NarrationCache> cache = BesideRuntime<NarrationCache>(rt);
//
// Kept out of the runtime itself so that adding such state does not touch its header.
//
// Thread safety: any thread; the lookup holds a lock of its type; the value guards itself.
#ifndef TAVRY_TAVRY_HOST_BESIDE_RUNTIME_H_
#define TAVRY_TAVRY_HOST_BESIDE_RUNTIME_H_

#include <map>
#include <memory>

#include "base/mutex.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {

template <typename T>
std::shared_ptr<T> BesideRuntime(const RuntimePtr& rt) {
  static base::Mutex* mu = new base::Mutex;
  static auto* held =
      new std::map<std::weak_ptr<VaultRuntime>, std::shared_ptr<T>, std::owner_less<>>;
  base::MutexLock lock(*mu);
  std::erase_if(*held, [](const auto& entry) { return entry.first.expired(); });
  std::shared_ptr<T>& value = (*held)[rt];
  if (value == nullptr) value = std::make_shared<T>();
  return value;
}

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_BESIDE_RUNTIME_H_
