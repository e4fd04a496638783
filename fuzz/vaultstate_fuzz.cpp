// Any bytes as the vault's view state, saved views and settings files: reading never fails, and
// what was read, written back, reads back the same.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "atomicfile/atomicfile.h"
#include "scratch_dir.h"
#include "vault/vault.h"

namespace {

using tavry::fuzz::ScratchDir;
using tavry::vault::Vault;

// Aborts when the write fails, so the checks below never run on anything but this input's bytes.
void Put(const std::string& name, std::string_view bytes) {
  if (!tavry::atomicfile::WriteFile(ScratchDir() + "/.tavry/" + name, bytes, 0600).ok())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // All three files get the same bytes, and before the vault is opened, so each reader meets text
  // meant for another as well.
  for (const char* name : {"viewstate.json", "savedviews.json", "settings.json"}) Put(name, bytes);
  auto v = Vault::Open(ScratchDir()).value();

  auto state = v->views().CurrentViewState();
  if (!v->views().SetViewState(state).ok() || !(v->views().CurrentViewState() == state))
    std::abort();

  auto views = v->views().PersonalViews();
  // The expected list after saving: of views sharing an id only the first stays, in order, so ids
  // x, y, x come back as x, y.
  std::vector<tavry::vault::SavedView> first;
  std::set<std::string> ids;
  for (const auto& view : views) {
    if (ids.insert(view.id).second) first.push_back(view);
  }
  if (!v->views().SetPersonalViews(views).ok() || !(v->views().PersonalViews() == first))
    std::abort();

  // The daily notes folder must be filled in whatever the file holds. The empty update changes
  // nothing but goes through the saving path, and a second Vault then has to read equal settings.
  auto settings = v->settings().CurrentSettings();
  if (settings.daily_notes_folder.empty() ||
      !v->settings().UpdateSettings([](tavry::vault::Settings&) {}).ok())
    std::abort();
  if (!(Vault::Open(ScratchDir()).value()->settings().CurrentSettings() == settings)) std::abort();
  return 0;
}
