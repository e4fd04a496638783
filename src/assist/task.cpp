/*
 * Runs one task against a provider and writes its typed results as JSON. Run pulls deltas from the
 * stream, passes their text to the task's parser and hands what the parser completes to the sink
 * at once, on the caller's thread. However the stream ends, the parser is finished before the
 * error is chosen, so its closing results still reach the sink.
 */
#include "assist/task.h"

#include "assist/internal/stream_reader.h"

namespace tavry::assist {

Ran Runner::Run(const base::Context& ctx, const Task& task, Sink& sink) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Ran ran;
  Request request{task.Messages(), 0, task.MaxTokens()};
  base::Result<DeltaStream> stream = provider_.Complete(ctx, request);
  if (!stream.ok()) {
    ran.stats.total = Clock::now() - start;
    ran.error = stream.error();
    return ran;
  }
  std::unique_ptr<Parser> parser = task.NewParser();
  bool first_seen = false;
  // The clock for the first result is read before the sink gets it, so time spent in the sink does
  // not count.
  auto emit = [&](const std::vector<Result>& results) {
    for (const Result& r : results) {
      if (!first_seen) {
        ran.stats.first = Clock::now() - start;
        first_seen = true;
      }
      sink.Emit(r);
    }
  };
  size_t text_bytes = 0;
  bool too_long = false;
  while (std::optional<Delta> d = stream->Next()) {
    if (d->done) {
      ran.stats.done = true;
      if (d->usage) ran.stats.usage = *d->usage;
      continue;
    }
    text_bytes += d->text.size();
    // Whatever the provider, a reply is read no further than a client would read it, so a
    // parser waiting for the end of a sentence holds a bounded text.
    if (text_bytes > kMaxReplyBytes) {
      too_long = true;
      break;
    }
    emit(parser->Feed(d->text));
  }
  // Runs after a cancel, a cut reply and an oversized one too; the piece that crossed the cap was
  // never fed.
  emit(parser->Finish());
  ran.stats.total = Clock::now() - start;
  // The order matters: a context that ended wins over whatever the stream reported.
  if (ctx.Done()) {
    ran.error = ctx.Cause();
  } else if (too_long) {
    ran.stats.done = false;
    ran.error = internal::KindError(ErrBadReply, "the reply ran past 1 MiB");
  } else if (ran.stats.done) {
    if (text_bytes == 0 && ran.stats.usage.finish == "length" &&
        ran.stats.usage.reasoning_chars > 0) {
      ran.error = ErrReasoned;
    }
  } else {
    ran.error = provider_.Err();
  }
  return ran;
}

void WriteJson(base::JsonWriter& w, const Citation& c) {
  w.BeginObject().Field("rel", c.rel).Field("title", c.title).Field("start", c.start);
  w.Field("end", c.end).EndObject();
}

void WriteJson(base::JsonWriter& w, const Result& r) {
  w.BeginObject();
  if (const auto* s = std::get_if<Sentence>(&r)) {
    w.Field("kind", "sentence").Field("index", s->index).Field("text", s->text);
    w.Field("cites", s->cites);
  } else if (const auto* n = std::get_if<Narration>(&r)) {
    w.Field("kind", "narration").Field("index", n->index).Field("text", n->text);
    w.Field("who", n->who);
  } else if (const auto* c = std::get_if<Cleaned>(&r)) {
    w.Field("kind", "cleaned").Field("text", c->text);
  } else if (const auto* m = std::get_if<Summary>(&r)) {
    w.Field("kind", "summary").Field("sentences", m->sentences).Field("dropped", m->dropped);
    w.Field("refused", m->refused);
  } else {
    // Reached by elimination: a type added to Result without its own branch would be written as a
    // refusal.
    w.Field("kind", "refusal");
  }
  w.EndObject();
}

}  // namespace tavry::assist
