// Delivery of a model's pinned files into a folder of its own under the models directory.
//
//   Fetcher f{.dir = models_dir, .hosts = {"models.example.org"}};
//   f.conditions = [] { return Conditions{NetworkMetered(), FreeOr(-1)}; };
//   auto got = f.Ensure(ctx, spec, /*allow=*/false);
//   if (!got.ok() && base::As<WaitError>(got.error())) { /* ask later, or ask the user */ }
//
// Layout under `dir`: "NAME/" (0755) holds each delivered file under its own name, unfinished
// downloads as "FILE.partial" (0644, resumed with a "Range" request), the record "verified.json"
// (internal/record.h) and ".lock", which serialises deliveries of one model across tasks and
// processes so that two writers never share a partial. A file is delivered only after its whole
// content matched the pinned digest; a partial found wrong is emptied, never resumed.
//
// Thread safety: a Fetcher is a plain value without lock; concurrent calls on the same model are
// safe (Ensure takes the folder's lock). `conditions` and `progress` run on the calling thread.
#ifndef TAVRY_MODELFETCH_FETCHER_H_
#define TAVRY_MODELFETCH_FETCHER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "modelfetch/client.h"
#include "modelfetch/spec.h"
#include "modelfetch/verdict.h"

namespace tavry::modelfetch {

// The device as the caller sees it now.
struct Conditions {
  bool metered = false;
  int64_t free = -1;  // bytes free for the models directory; -1 when unknown
};

struct Progress {
  std::string name;
  int64_t done = 0;    // bytes of the model present, all files together
  int64_t total = -1;  // the model's size; -1 while a size is undeclared
};

struct Fetcher {
  std::string dir;                                  // the models directory
  std::vector<std::string> hosts;                   // tried in order; an empty entry is skipped
  std::shared_ptr<Client> client;                   // none: a client limited to 2 hours per request
  std::function<Conditions()> conditions{};         // none: nothing is judged, nothing waits
  std::function<void(const Progress&)> progress{};  // none: nothing is reported

  // Whether every file is present and verified, with their paths; never touches the network.
  // Files the record vouches for (same digest, same size) are not read. False for an invalid spec.
  std::pair<Installed, bool> Have(const Spec& spec) const;

  // Bytes still to download, counting what partials hold; -1 when a size is undeclared.
  int64_t Remaining(const Spec& spec) const;

  // What a download would meet now; may send HEAD requests to learn undeclared sizes. The zero
  // verdict for an installed model.
  Verdict Judge(const base::Context& ctx, const Spec& spec) const;

  // Delivers the model. `allow` means the user agreed: it then goes ahead on a metered network
  // and whatever its size, but never without space. Fails with ErrNoModelNamed for an invalid
  // spec, a WaitError when it must wait (partials kept), the context's cause when cancelled, or
  // an error wrapping ErrNoHost with the last host's error.
  base::Result<Installed> Ensure(const base::Context& ctx, const Spec& spec, bool allow) const;
};

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_FETCHER_H_
