#include "vsync/realm/list_tag.h"

#include "vsync/realm/internal/node_ref_json.h"
#include "vsync/realm/internal/record_json.h"
#include "vsync/realm/internal/sealed_json.h"

namespace tavry::vsync {

void Fields(auto& v, Either<ListTag> auto& r) {
  v("invite", r.invite);
  v("member", r.member);
  v.Skip("nodes", r.nodes);
  v.Skip("box", r.box);
  v.Skip("claim", r.claim);
  v.Skip("user", r.user);
}

base::Result<std::vector<uint8_t>> SealListTag(const PubKey& to, const ListTag& tag) {
  base::JsonWriter w;
  w.Reserve(internal::kSealedJsonRoom);
  WriteJson(w, tag);
  return internal::SealJson(w, to);
}

base::Result<ListTag> OpenListTagWith(base::ByteSpan sealed, const base::X25519Pair& pair) {
  std::optional<internal::Json> obj = internal::OpenJson(sealed, pair.pub, pair.priv.span());
  ListTag tag;
  if (!obj || !ReadValue(*obj, tag)) return ErrNotListTag;
  return tag;
}

base::Result<ListTag> OpenListTag(const Realm& realm, base::ByteSpan sealed) {
  return OpenListTagWith(sealed, realm.TagKey());
}

}  // namespace tavry::vsync
