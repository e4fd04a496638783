#include "tavry/host/dictation_test_audio.h"

#include <cstdlib>

#include "base/fs.h"
#include "dictation/wav.h"

namespace tavry {

base::Result<std::optional<std::string>> TestAudioPcm() {
  const char* path = std::getenv(kTestAudioVariable);
  if (path == nullptr || *path == '\0') return std::optional<std::string>();
  // The reason first: the status line that shows it is narrow, and the path is the tester's own.
  constexpr std::string_view kPrefix = "dictation: test audio: ";
  base::Result<std::string> file = base::ReadFileHead(path, kTestAudioLimit + 1);
  if (!file.ok()) return base::Error::Wrap(kPrefix, file.error());
  if (file->size() > kTestAudioLimit) {
    return base::Error::New(std::string(kPrefix) + "larger than " +
                            std::to_string(kTestAudioLimit >> 20) + " MiB: " + path);
  }
  base::Result<std::string> pcm = dictation::WavPcm(*file);
  if (!pcm.ok()) return base::Error::Wrap(kPrefix, pcm.error());
  return std::optional<std::string>(std::move(pcm).value());
}

}  // namespace tavry
