// Downloading one pinned file from one URL into its partial, and the partial into place.
#ifndef TAVRY_MODELFETCH_INTERNAL_DOWNLOAD_H_
#define TAVRY_MODELFETCH_INTERNAL_DOWNLOAD_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "modelfetch/client.h"
#include "modelfetch/fetcher.h"
#include "modelfetch/spec.h"

namespace tavry::modelfetch::internal {

struct DownloadJob {
  std::string url;
  std::string path;  // the delivered file; its partial is path + ".partial"
  const File* file;  // its size is declared, or the undeclared bound applies
  bool allow = false;
  const std::function<Conditions()>* conditions;  // may hold no function
  std::function<void(int64_t present)> report;    // bytes of this file present; may be empty
};

// Resumes or starts the partial, fetches the rest, checks the digest and renames the partial to
// `path`. A wrong digest or an oversized body empties the partial; any other failure keeps it.
base::Result<void> Download(const base::Context& ctx, Client& client, const DownloadJob& job);

}  // namespace tavry::modelfetch::internal

#endif  // TAVRY_MODELFETCH_INTERNAL_DOWNLOAD_H_
