/*
 * Builds a Transducer from three model files and closes its sessions at the end. LoadTransducer
 * opens encoder, decoder and joiner in turn, parks them in Opened, then checks the encoder's
 * metadata, the token list and the joiner's declared output against each other. Once the encoder
 * is open, every failure returns through Opened::Fail, so no session is left open. The sessions
 * move into the Transducer only after the last check.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/quote.h"
#include "dictation/transducer.h"

namespace tavry::dictation {
namespace {

// A metadata number as a scanner of "%d" reads it: white space, an optional sign, digits; what
// follows them is ignored.
std::optional<int64_t> ScanInt(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // from_chars accepts a minus sign but neither white space nor a plus, so those are skipped by
  // hand: " +80x" reads as 80.
  if (i < s.size() && s[i] == '+') ++i;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // A number too large for int64_t also ends here, and PositiveKey then treats it like a missing
  // key.
  if (ec != std::errc() || end == s.data() + i) return std::nullopt;
  return v;
}

// Closes the sessions that are open when a load fails, keeping the load's error.
struct Opened {
  std::unique_ptr<Session> enc, dec, join;
  base::Error Fail(base::Error err) {
    for (auto* s : {&enc, &dec, &join}) {
      // Sessions not yet opened are null and skipped. Close errors are dropped so that the caller
      // sees why the load failed.
      if (*s) (void)(*s)->Close();
    }
    return err;
  }
};

// The positive value of `key`, at most `max` (a model file is outside input).
base::Result<int> PositiveKey(const std::map<std::string, std::string>& meta,
                              const std::string& key, int64_t max) {
  auto it = meta.find(key);
  std::optional<int64_t> v = it == meta.end() ? std::nullopt : ScanInt(it->second);
  if (!v || *v <= 0) return base::Error::New("dictation: encoder metadata lacks " + key);
  if (*v > max) {
    return base::Error::New(
        fmt::format("dictation: encoder metadata {} {} is above {}", key, *v, max));
  }
  // The narrowing keeps the value because every limit passed by LoadTransducer fits an int.
  return static_cast<int>(*v);
}

}  // namespace

// The decoder sizes and durations_ keep their defaults here; LoadTransducer fills them in
// afterwards. feat_ takes the parameter because feat_dim_ is declared later and is not yet set at
// that point.
Transducer::Transducer(std::unique_ptr<Session> enc, std::unique_ptr<Session> dec,
                       std::unique_ptr<Session> join, Tokens tokens, int feat_dim)
    : enc_(std::move(enc)),
      dec_(std::move(dec)),
      join_(std::move(join)),
      tokens_(std::move(tokens)),
      feat_(NemoFeatures(feat_dim)),
      feat_dim_(feat_dim) {}

base::Result<void> Transducer::Close() {
  std::optional<base::Error> first;
  // One failing session does not stop the others from being closed. The reset makes a second call
  // skip them, and it also means that no audio may be transcribed afterwards.
  for (auto* s : {&enc_, &dec_, &join_}) {
    if (!*s) continue;
    auto r = (*s)->Close();
    if (!r.ok() && !first) first = r.error();
    s->reset();
  }
  if (first) return *first;
  return base::Ok();
}

base::Result<Transducer> LoadTransducer(Runtime& runtime, int threads, Tokens tokens,
                                        const std::string& encoder, const std::string& decoder,
                                        const std::string& joiner) {
  Opened o;
  Signature sig{{"audio_signal", "length"}, {"outputs", "encoded_lengths"}};
  auto enc = runtime.Open(encoder, threads, sig);
  if (!enc.ok()) return base::Error::Wrap("dictation: encoder: ", enc.error());
  o.enc = std::move(*enc);
  auto dec = runtime.Open(decoder, 1, std::nullopt);
  if (!dec.ok()) return o.Fail(base::Error::Wrap("dictation: decoder: ", dec.error()));
  o.dec = std::move(*dec);
  auto join = runtime.Open(joiner, 1, std::nullopt);
  if (!join.ok()) return o.Fail(base::Error::Wrap("dictation: joiner: ", join.error()));
  o.join = std::move(*join);

  const auto meta = o.enc->Metadata();
  auto feat_dim = PositiveKey(meta, "feat_dim", kMaxFeatDim);
  if (!feat_dim.ok()) return o.Fail(feat_dim.error());
  auto layers = PositiveKey(meta, "pred_rnn_layers", kMaxPredLayers);
  if (!layers.ok()) return o.Fail(layers.error());
  auto hidden = PositiveKey(meta, "pred_hidden", kMaxPredHidden);
  if (!hidden.ok()) return o.Fail(hidden.error());
  // Compared with the token list below, which bounds it.
  auto vocab = PositiveKey(meta, "vocab_size", INT32_MAX - 1);
  if (!vocab.ok()) return o.Fail(vocab.error());
  // The list holds the blank too, so a vocab_size of 12 needs 13 entries. The limit above keeps
  // the + 1 from overflowing.
  if (*vocab + 1 != tokens.Len()) {
    return o.Fail(base::Error::New(fmt::format(
        "dictation: model has {} tokens plus blank, tokens.txt has {}", *vocab, tokens.Len())));
  }
  auto norm = meta.find("normalize_type");
  std::string norm_type = norm == meta.end() ? "" : norm->second;
  // Transcribe normalises per feature and in no other way, so a model without the key is refused
  // as well.
  if (norm_type != "per_feature") {
    return o.Fail(base::Error::New("dictation: normalize_type " + base::Quote(norm_type) +
                                   " is not implemented"));
  }
  // Stays -1 when the joiner declares no positive class count; its first answer then settles it.
  // For 13 tokens, 15 declared classes give 2 durations and 13 give 0, a plain transducer.
  int durations = -1;
  auto outs = o.join->Outputs();
  if (!outs.empty() && !outs[0].empty() && outs[0].back() > 0) {
    int64_t k = outs[0].back();
    if (k < tokens.Len()) {
      return o.Fail(base::Error::New(
          fmt::format("dictation: joiner emits {} classes for {} tokens", k, tokens.Len())));
    }
    // A count past int is as unusable as it is: no joiner output can hold that many scores.
    durations = static_cast<int>(std::min<int64_t>(k - tokens.Len(), INT32_MAX));
  }
  // This empties o, so a check that needs Fail must come before it.
  Transducer t(std::move(o.enc), std::move(o.dec), std::move(o.join), std::move(tokens), *feat_dim);
  t.pred_layers_ = *layers;
  t.pred_hidden_ = *hidden;
  t.durations_ = durations;
  return t;
}

}  // namespace tavry::dictation
