// The page's dictation methods: the status, a session's start, its audio blocks and its stop, and
// the model download the user asks for. Without a controller only the status answers. Beside
// them the test audio source, which the page asks before it opens the microphone.
#include "base/json_writer.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/dictation_test_audio.h"
#include "tavry/host/dictator.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

base::Result<std::shared_ptr<Dictator>> Controller(const MethodCall& m) {
  std::shared_ptr<Dictator> d = m.svc.dictator();
  if (d == nullptr) return ErrDictationUnavailable;
  return d;
}

base::Result<Json> DictationStatusMethod(const MethodCall& m) {
  std::shared_ptr<Dictator> d = m.svc.dictator();
  return ToJson(d != nullptr ? d->Status() : NoDictatorStatus());
}

base::Result<Json> DictationStart(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<Dictator> d, Controller(m));
  MarkUsed("dictation");
  TAVRY_RETURN_IF_ERROR(d->Start());
  return Json();
}

base::Result<Json> DictationFeed(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<Dictator> d, Controller(m));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(d->Feed(text));
  return Json();
}

base::Result<Json> DictationStop(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<Dictator> d, Controller(m));
  return Json(d->Stop());
}

base::Result<Json> DictationDownload(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<Dictator> d, Controller(m));
  TAVRY_RETURN_IF_ERROR(d->Download(true));
  return Json();
}

// Null without a test audio source; the Base64 of its samples otherwise.
base::Result<Json> DictationTestAudio(const MethodCall&) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<std::string> pcm, TestAudioPcm());
  if (!pcm) return Json();
  return Json(base::Base64Encode({reinterpret_cast<const uint8_t*>(pcm->data()), pcm->size()}));
}

constexpr MethodEntry kDictationMethods[] = {
    {"DictationStatus", DictationStatusMethod, {}}, {"DictationStart", DictationStart, {}},
    {"DictationFeed", DictationFeed, {}},           {"DictationStop", DictationStop, {}},
    {"DictationDownload", DictationDownload, {}},   {"DictationTestAudio", DictationTestAudio, {}},
};

}  // namespace

std::span<const MethodEntry> DictationMethods() { return kDictationMethods; }

}  // namespace tavry
