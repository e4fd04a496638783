/*
 * Holds the fixed prompt texts and looks them up by exact name. Each text is a compile-time
 * constant made of adjacent literals, which join with nothing between them, so a blank or "\n" at
 * the end of a fragment is part of the prompt while the wrapping of the source is not. The two
 * cleanup prompts share one macro, so a change there alters the bytes of both.
 */
#include "assist/prompts.h"

namespace tavry::assist {
namespace {

// Fixes two forms of reply: sentences that carry passage marks such as [c3], or the bare word
// NOT_IN_NOTES when the passages hold no answer.
constexpr std::string_view kAnswer =
    "You answer a question from the reader's own notes.\n"
    "Use only the passages given. Write at most three short sentences. After every sentence, cite "
    "the passage it relies on, like [c3]; a sentence may cite several, like [c1][c4].\n"
    "Never add anything the passages do not say. If the passages do not answer the question, "
    "reply with exactly NOT_IN_NOTES and nothing else.\n"
    "Answer in the language of the question.";

// Relies on input already grouped by person, with the reader called "you", since each sentence has
// to open with the name as given.
constexpr std::string_view kCatchup =
    "You tell a reader what changed in one of their notes since they last read it.\n"
    "The changes are given grouped by who made them: the lines they added and the lines they "
    "removed.\n"
    "For each person, write one or two short sentences saying what they changed in substance "
    "(what the note now says that it did not, or no longer says), not that lines were added or "
    "removed. Begin each sentence with the person's name exactly as given; \"you\" is the "
    "reader.\n"
    "Say only what the changes show. Do not guess at reasons, and do not mention lines, versions "
    "or counts.\n"
    "Write in the language of the note.";

// A macro because only literals join at compile time; a string_view constant could not be
// continued by the text that follows it in the longer prompt. It ends without a line break, so
// whatever continues it must bring its own.
#define TAVRY_CLEANUP_PROMPT                                                                   \
  "You tidy a block of text a reader dictated or pasted into their notes.\n"                   \
  "Punctuate and capitalise it, break it into paragraphs where the sense changes, and keep "   \
  "Markdown that is already there.\n"                                                          \
  "Keep every statement and every name, number and detail exactly as given, in the order "     \
  "given. Do not add anything, do not leave anything out, do not summarise, do not comment.\n" \
  "Prose stays prose. Keep the language of the text.\n"                                        \
  "Reply with the tidied text only.\n"                                                         \
  "\n"                                                                                         \
  "Example input:\n"                                                                           \
  "talked to maria today she thinks march works for the migration also need to call the "      \
  "landlord about the heating and remember to send the invoice by friday\n"                    \
  "\n"                                                                                         \
  "Example output:\n"                                                                          \
  "Talked to Maria today. She thinks March works for the migration.\n"                         \
  "\n"                                                                                         \
  "- [ ] Call the landlord about the heating\n"                                                \
  "- [ ] Send the invoice by Friday"

constexpr std::string_view kCleanup = TAVRY_CLEANUP_PROMPT;
// The leading "\n" ends the example's last line, "- [ ] Send the invoice by Friday"; without it
// the task rule would run on from that line.
constexpr std::string_view kCleanupTasks = TAVRY_CLEANUP_PROMPT
    "\n"
    "Only a sentence that says the writer still has to do something (\"I need to\", \"remember "
    "to\", \"ich muss noch\", \"il faut que je\") becomes a Markdown task line: \"- [ ] \" and the "
    "thing to do as an imperative, placed where the sentence was. A statement of what happened or "
    "what someone thinks is not a task.";
#undef TAVRY_CLEANUP_PROMPT

}  // namespace

// Compares whole names, case included, so "cleanup" never stands in for "cleanup+tasks". The view
// points at static text and stays valid for the whole run.
std::string_view Prompt(std::string_view name) {
  if (name == "answer") return kAnswer;
  if (name == "catchup") return kCatchup;
  if (name == "cleanup") return kCleanup;
  if (name == "cleanup+tasks") return kCleanupTasks;
  return {};
}

}  // namespace tavry::assist
