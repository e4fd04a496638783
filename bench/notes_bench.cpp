// Throughput of the note-format scanners over a 1 MB note: the link and tag scanner (Parse), the
// heading and block-id scanners, person and title mentions, and the front-matter split.
#include <benchmark/benchmark.h>

#include <string>

#include "frontmatter/block.h"
#include "wikilink/heading.h"
#include "wikilink/link.h"
#include "wikilink/mention.h"

namespace {

// A long note of the usual mix: headings, prose in several scripts, wiki links and embeds, tags,
// Markdown links, code spans and fences, list items with block ids, a person mention.
std::string Note(size_t bytes) {
  const std::string section =
      "## Weekly review\n"
      "Notes on the café menu 😀 — see [[Projects/Alpha#Goals|the plan]] and ![[chart.png]].\n"
      "Ideas: #idea #review-2024 and (#later) but not C# or #ff0000; `code [[not]] #x` stays.\n"
      "Ein längerer Absatz über Überlegungen, Entscheidungen und nächste Schritte im Projekt, "
      "mit einem [Verweis](https://example.com/page) und <b>Auszeichnung</b>.\n"
      "- [ ] follow up with [Ann](tavry-person:0123456789abcdef0123456789abcdef) ^task-1\n"
      "- [x] send the Weekly Review summary to the team\n"
      "\n"
      "```js\n"
      "const link = \"[[inside a fence]]\"; // #nottag\n"
      "```\n"
      "Plain prose follows here, long enough to look like a real paragraph of a real note, with "
      "nothing special in it at all except a final block id. ^para\n"
      "\n";
  std::string out = "---\ntitle: Long note\ntags: [a, b]\n---\n\n# Long note\n";
  while (out.size() < bytes) out += section;
  return out;
}

// A note dense with tags, to measure the tag scanner on its own.
std::string TagNote(size_t bytes) {
  const std::string line = "#alpha #beta-2 (#gamma) #日本 text#not #ff0000 `#code` [[#x]] #end\n";
  std::string out;
  while (out.size() < bytes) out += line;
  return out;
}

template <typename Scan>
void Run(benchmark::State& state, const std::string& text, Scan scan) {
  for (auto _ : state) benchmark::DoNotOptimize(scan(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string& Text() {
  static const std::string text = Note(1 << 20);
  return text;
}

void BM_ParseLinksAndTags(benchmark::State& state) {
  Run(state, Text(), [](const std::string& t) { return tavry::wikilink::Parse(t); });
}
BENCHMARK(BM_ParseLinksAndTags);

void BM_ParseTagDense(benchmark::State& state) {
  static const std::string text = TagNote(1 << 20);
  Run(state, text, [](const std::string& t) { return tavry::wikilink::Parse(t); });
}
BENCHMARK(BM_ParseTagDense);

void BM_Headings(benchmark::State& state) {
  Run(state, Text(), [](const std::string& t) { return tavry::wikilink::Headings(t); });
}
BENCHMARK(BM_Headings);

void BM_Blocks(benchmark::State& state) {
  Run(state, Text(), [](const std::string& t) { return tavry::wikilink::Blocks(t); });
}
BENCHMARK(BM_Blocks);

void BM_ParseMentions(benchmark::State& state) {
  Run(state, Text(), [](const std::string& t) { return tavry::wikilink::ParseMentions(t); });
}
BENCHMARK(BM_ParseMentions);

void BM_FindTitleMentions(benchmark::State& state) {
  Run(state, Text(),
      [](const std::string& t) { return tavry::wikilink::FindTitleMentions(t, "Weekly Review"); });
}
BENCHMARK(BM_FindTitleMentions);

void BM_SplitAndEmit(benchmark::State& state) {
  Run(state, Text(), [](const std::string& t) {
    auto [block, body] = tavry::frontmatter::Split(t);
    return block.Emit(body);
  });
}
BENCHMARK(BM_SplitAndEmit);

}  // namespace

BENCHMARK_MAIN();
