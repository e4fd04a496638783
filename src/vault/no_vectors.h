// The semantic search of a vault whose engine has no embedding model: it answers every query, with
// no hits, so search runs its name and body legs alone.
#ifndef TAVRY_VAULT_NO_VECTORS_H_
#define TAVRY_VAULT_NO_VECTORS_H_

#include "vault/providers.h"

namespace tavry::vault {

class NoVectorSearch : public NoteVectorSearch {
 public:
  std::optional<std::vector<VectorHit>> SearchVectors(const std::string&, int) override {
    return std::vector<VectorHit>{};
  }
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_NO_VECTORS_H_
