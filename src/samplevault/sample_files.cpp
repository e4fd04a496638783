// The sample's note files. Everything comes from fixed tables and one seeded generator, so a
// count always gives the same files.
#include "samplevault/sample_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

#include "samplevault/sample_picture.h"
#include "welcomenotes/welcome_notes.h"

namespace tavry::samplevault {
namespace {

// The tag is written straight after a # and the subject goes into a file name, so a tag must hold
// no space and a subject no slash.
struct Topic {
  const char* folder;
  const char* tag;
  // All eight slots need a string: a shorter list would still compile, but TopicNotes would then
  // build strings from null pointers.
  std::array<const char*, 8> subjects;
};

// Subjects differ across topics, so every title names one note.
constexpr Topic kTopics[] = {
    {"Projects",
     "project",
     {"Garden shed", "Kitchen shelves", "Bike", "Photo archive", "Home network", "Balcony", "Attic",
      "Workbench"}},
    {"Reading",
     "reading",
     {"The Overstory", "Middlemarch", "Thinking in Systems", "The Dispossessed",
      "A Pattern Language", "Braiding Sweetgrass", "The Wager", "Piranesi"}},
    {"People",
     "people",
     {"Ana", "Jonas", "Mireille", "Tomasz", "Keiko", "Oluwaseun", "Priya", "Henrik"}},
    {"Ideas",
     "idea",
     {"Slow mornings", "Repair café", "Walking meetings", "Seed library", "Note gardening",
      "Tool sharing", "Quiet hours", "Letter writing"}},
    {"Recipes",
     "recipe",
     {"Lentil soup", "Rye bread", "Plum cake", "Miso greens", "Pickled onions", "Flatbread",
      "Ginger tea", "Barley salad"}},
    {"Work",
     "work",
     {"Quarterly review", "Onboarding", "Release checklist", "Budget", "Team offsite", "Hiring",
      "Roadmap", "Support rota"}},
};

// Each one ends a title and is also the note's second tag, so it stays a single word.
constexpr const char* kAspects[] = {"plan", "notes", "questions", "log", "ideas", "summary"};

// {0} is the note's subject.
constexpr const char* kSentences[] = {
    "Started thinking about {0} again after the weekend.",
    "The main open question is what to do first.",
    "Most of this came out of a long walk, so it is still rough.",
    "Keep this short: three things that matter, nothing else.",
    "{0} keeps coming back, which usually means it deserves a proper afternoon.",
    "Wrote down what worked last time and what did not.",
    "Budget is not the problem; time is.",
    "There is an older version of this somewhere in the archive.",
    "Asked around, and two people had the same idea independently.",
    "The simplest version would already be good enough.",
    "Next step: a rough sketch, then a second opinion.",
    "It is easier to see the shape of {0} on paper than in my head.",
    "Left a question for later, because the answer depends on the weather.",
    "Half of this is a list of things not to do.",
    "Nothing here is urgent, but all of it is pleasant.",
    "Compared two approaches; the slower one is the one I trust.",
    "This page collects the bits that did not fit anywhere else.",
    "Writing it down made {0} feel smaller and more doable.",
    "A good moment to look back at what changed since spring.",
    "Found a useful detail in an old letter.",
};

constexpr const char* kTasks[] = {
    "Measure twice",         "Ask for a second opinion", "Order the missing parts",
    "Write a short summary", "Book a free afternoon",    "Clean up the draft",
    "Send the photos",       "Check the old notes",
};

// SplitMix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Steps the state, then mixes a copy of it. Unsigned arithmetic wraps by definition, so overflow
  // is part of the sequence.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 and uses up exactly one draw; n must not be zero.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

struct TopicNote {
  // Points into kTopics, which lives as long as the program, so copies of a note can share it.
  const Topic* topic;
  std::string subject;
  const char* aspect;
  // Both the file name without its extension and the text that links use, so two notes must not
  // share one.
  std::string title;
};

// Every subject and aspect once in a shuffled order; further rounds add a number to the title.
std::vector<TopicNote> TopicNotes(int count, Random& rnd) {
  // One round holds 6 topics x 8 subjects x 6 aspects = 288 notes.
  std::vector<TopicNote> one_round;
  for (const Topic& t : kTopics) {
    for (const char* subject : t.subjects) {
      for (const char* aspect : kAspects) {
        one_round.push_back({&t, subject, aspect, fmt::format("{} {}", subject, aspect)});
      }
    }
  }
  // A Fisher-Yates shuffle from the back: the entry at i - 1 is swapped with one at or before it,
  // then left alone.
  for (size_t i = one_round.size(); i > 1; --i)
    std::swap(one_round[i - 1], one_round[rnd.Below(i)]);
  std::vector<TopicNote> notes;
  for (int i = 0; i < count; ++i) {
    // A copy, because later rounds start again from the plain title. Index 287 ends the first
    // round; index 288 is round 1 and gets " 2" added, index 576 gets " 3".
    TopicNote n = one_round[static_cast<size_t>(i) % one_round.size()];
    if (const size_t round = static_cast<size_t>(i) / one_round.size(); round > 0) {
      n.title += fmt::format(" {}", round + 1);
    }
    notes.push_back(std::move(n));
  }
  return notes;
}

std::string Paragraph(const std::string& subject, Random& rnd) {
  // A partial shuffle, so no sentence repeats within a paragraph.
  std::array<size_t, std::size(kSentences)> order;
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::string p;
  // Two to five sentences, far fewer than the table holds, so the range drawn from below never
  // becomes empty.
  const size_t sentences = 2 + rnd.Below(4);
  for (size_t i = 0; i < sentences; ++i) {
    // Positions before i are already used; the swap brings one of the remaining sentences to
    // position i.
    std::swap(order[i], order[i + rnd.Below(order.size() - i)]);
    if (!p.empty()) p += ' ';
    // The format string is picked at run time, so fmt cannot check it while compiling. Sentences
    // without {0} ignore the argument, but a stray brace in one would throw here.
    p += fmt::format(fmt::runtime(kSentences[order[i]]), subject);
  }
  return p;
}

// Gives one to three lines, each ending in a newline. Tasks are drawn independently, so one may
// appear twice.
std::string Tasks(Random& rnd) {
  std::string t;
  const size_t n = 1 + rnd.Below(3);
  for (size_t i = 0; i < n; ++i) {
    // One draw a statement: the order of arguments' evaluation differs between compilers.
    const char done = rnd.Below(3) == 0 ? 'x' : ' ';
    t += fmt::format("- [{}] {}\n", done, kTasks[rnd.Below(std::size(kTasks))]);
  }
  return t;
}

constexpr char kAttachment[] = "assets/sketch.png";
constexpr char kTemplate[] = "Templates/Meeting.md";

// The number and order of draws in here shape every later note, so an added or moved draw changes
// the rest of the sample.
std::string TopicText(const std::vector<TopicNote>& notes, size_t i, const std::string& welcome,
                      Random& rnd) {
  const TopicNote& n = notes[i];
  std::string text = fmt::format("# {}\n\n#{} #{}\n\n{}\n", n.title, n.topic->tag, n.aspect,
                                 Paragraph(n.subject, rnd));
  // Only the first topic note shows the picture. Topic notes lie one folder deep, hence the single
  // "../" before the path.
  if (i == 0) text += fmt::format("\n![A first sketch](../{})\n", kAttachment);
  if (rnd.Below(3) == 0) text += "\n" + Tasks(rnd);
  text += "\n" + Paragraph(n.subject, rnd) + "\n";
  // A chain through every note keeps the graph in one piece; the second link goes anywhere.
  std::vector<std::string> links;
  if (i > 0) links.push_back(notes[i - 1].title);
  // The draw may hit the note itself, which is then not linked; it may also hit the previous note,
  // which is then linked twice.
  if (const std::string& other = notes[rnd.Below(notes.size())].title; other != n.title) {
    links.push_back(other);
  }
  // Notes 0, 10, 20 and so on also lead back to the first welcome note, tying it to the chain.
  if (i % 10 == 0) links.push_back(welcome);
  if (!links.empty()) {
    text += "\nRelated:";
    // Two links come out as "Related: [[A]], [[B]]."
    for (size_t k = 0; k < links.size(); ++k)
      text += fmt::format("{} [[{}]]", k ? "," : "", links[k]);
    text += ".\n";
  }
  return text;
}

// The date `days` after 20 November 2026 as "2006-01-02", whatever the time zone.
std::string DayAfterStart(int days) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 10;
  // May run past the end of the month: with days = 11 it is 31, and timegm carries that over to
  // the first of December.
  tm.tm_mday = 20 + days;
  tm.tm_hour = 12;
  std::time_t t = timegm(&tm);
  std::tm day{};
  gmtime_r(&t, &day);
  return fmt::format("{:04}-{:02}-{:02}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

std::string DailyText(const std::string& date, const std::vector<TopicNote>& notes, Random& rnd) {
  // Each draw has its own statement, so their order is fixed. Both may land on the same note.
  const std::string& worked = notes[rnd.Below(notes.size())].title;
  const std::string& talked = notes[rnd.Below(notes.size())].title;
  const std::string tasks = Tasks(rnd);
  return fmt::format("# {}\n\n- Worked on [[{}]]\n- Talked about [[{}]]\n{}", date, worked, talked,
                     tasks);
}

// Stored as it stands and never passed through fmt, which would turn each double brace into a
// single one.
constexpr char kTemplateText[] = R"(# {{title}}

{{date:YYYY-MM-DD}} at {{time}}

## Who was there

## What we talked about

{{cursor}}

## What happens next

- [ ] 
)";

}  // namespace

std::vector<SampleFile> SampleFiles(const std::string& root, int notes) {
  // The lower bound also keeps the topic list filled: 20 notes leave 20 - 3 - 2 = 15 topic notes,
  // so drawing a random one never divides by zero.
  notes = std::clamp(notes, kMinNotes, kMaxNotes);
  // One generator serves the whole sample, so the steps below must keep their order: titles, topic
  // texts, daily notes.
  Random rnd(20261120);
  const WelcomeNotes welcome = WelcomeNotesFor("en", root, {.plain_files = true});
  const int fixed = 3;  // the two welcome notes and the template
  // One daily note for every ten notes, up to 14, which is reached at 140.
  const int daily = std::min(14, notes / 10);
  // Whatever the fixed and daily notes leave over: 183 of 200. The full list must exist before any
  // text is written, as texts link to notes at any position.
  std::vector<TopicNote> topics = TopicNotes(notes - fixed - daily, rnd);

  std::vector<SampleFile> files;
  files.push_back({welcome.first.file, welcome.first.text});
  files.push_back({welcome.second.file, welcome.second.text});
  for (size_t i = 0; i < topics.size(); ++i) {
    files.push_back({fmt::format("{}/{}.md", topics[i].topic->folder, topics[i].title),
                     TopicText(topics, i, welcome.first.title, rnd)});
  }
  for (int d = 0; d < daily; ++d) {
    const std::string date = DayAfterStart(d);
    files.push_back({fmt::format("Daily Notes/{}.md", date), DailyText(date, topics, rnd)});
  }
  files.push_back({kTemplate, kTemplateText});
  // Not a note, so the result holds one file more than the clamped count.
  files.push_back({kAttachment, SketchPng()});
  return files;
}

}  // namespace tavry::samplevault
