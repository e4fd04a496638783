// The notifier of an open vault: what it reads of the vault's records, heads, names, watches and
// focus, and where its timer and notices go.
#include <memory>

#include "base/crypto.h"
#include "base/panic.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/watch_list.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/vault_seams.h"

namespace tavry::reconcile {

// Ties a notifier to one open vault by way of a set of callbacks that read the vault's state at
// the moment they are called, not when they are built. They hold plain references to the context
// and the coordinator, so both must outlive whoever keeps the sources. A flush that falls due
// finds its notifier again among the vault's parts, and a lookup without one panics.
Notifier& Notifier::Of(const Coordinator& vault) {
  Notifier* n = vault.Find<Notifier>();
  if (n == nullptr) throw base::Panic("reconcile: the vault was opened without its notifier");
  return *n;
}

namespace {

// The attributions of the note's current heads, in head order; none when the heads are unknown.
std::vector<vsync::Attribution> HeadAttributions(VaultContext& cx, const vsync::NoteID& note) {
  std::vector<vsync::Attribution> out;
  std::optional<vsync::Heads> heads = cx.docs->GraphHeads(note);
  if (!heads) return out;
  for (const vsync::Hash32& h : *heads) {
    // A head whose author is not known is left out, so the result can be shorter than the list of
    // heads.
    if (auto who = cx.docs->ingest().AuthorOf(vsync::ChunkKey{note, h})) out.push_back(*who);
  }
  return out;
}

std::vector<std::string> SortedOnce(std::vector<std::string> v) {
  // Sorting comes first because std::unique drops only neighbouring repeats: b, a, b becomes a, b.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

NotifierSources VaultNotifierSources(VaultContext& cx, Coordinator& vault) {
  // Shared, because the arm callback and the timer it sets both use the slot after this function
  // has returned.
  auto slot = std::make_shared<uint64_t>(0);
  NotifierSources s;
  s.now = [&vault] { return vault.sync().clock().UnixMillis(); };
  s.arm = [&cx, &vault, slot](std::chrono::milliseconds delay) {
    cx.timers.Disarm(*slot);
    cx.timers.Arm(*slot, delay, [&cx, &vault, slot] {
      cx.timers.Clear(*slot);
      // The notifier is looked up when the flush runs: these sources are built before it exists,
      // as they go into its constructor.
      vault.Background([&vault] { Notifier::Of(vault).Flush(); });
    });
  };
  s.record = [&cx](const vsync::NoteID& note) { return cx.states.Get(note); };
  s.records = [&cx] { return cx.states.All(); };
  s.self_ids = [&vault] { return vault.watches().SelfIDs(vsync::NoteID{}); };
  s.others_at_heads = [&cx](const std::set<std::string>& self, const vsync::NoteID& note) {
    std::vector<std::string> ids;
    for (const vsync::Attribution& a : HeadAttributions(cx, note)) {
      if (a.user == vsync::UserID16{}) continue;
      std::string hex = base::Hex(a.user);
      // Ids are compared as text, so the self set must hold them in the form base::Hex gives.
      if (!self.contains(hex)) ids.push_back(std::move(hex));
    }
    return SortedOnce(std::move(ids));
  };
  s.clients_at_heads = [&cx](const vsync::NoteID& note) {
    std::vector<std::string> clients;
    for (const vsync::Attribution& a : HeadAttributions(cx, note)) {
      if (!a.prov.client.empty()) clients.push_back(a.prov.client);
    }
    return SortedOnce(std::move(clients));
  };
  s.name_of = [&cx](const std::string& id, const vsync::NoteID& note) {
    for (const std::string& name : cx.seams.rights->NamesFor(id, note)) {
      // The first name that is not empty wins, so the order of NamesFor decides; with none, the
      // result is empty.
      if (!name.empty()) return name;
    }
    return std::string();
  };
  s.watched = [&vault](const vsync::NoteID& note) {
    return vault.watches().WatchStateOf(note).watched;
  };
  s.window_focused = [&vault] { return vault.sync().rounds().WindowFocused(); };
  s.templates_folder = [&cx] {
    // The local pointer keeps the string alive while it is copied, even if another folder is
    // stored meanwhile.
    std::shared_ptr<const std::string> t = cx.templates_folder.load();
    return t ? *t : std::string();
  };
  s.file = [&vault](std::vector<Notice> notices) { Notices::Of(vault).Add(std::move(notices)); };
  return s;
}

}  // namespace tavry::reconcile
