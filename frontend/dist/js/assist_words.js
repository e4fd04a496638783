// What the assistant's answer says while it streams: the page's request numbers, which events
// belong to the shown request, the sentences and their citations as they can be drawn, and the
// line under the answer once it ended. Nothing here touches the page, so it is tested alone.

const whole = (n) => (Number.isSafeInteger(n) && n >= 0 ? n : 0);
const text = (s) => (typeof s === "string" ? s : "");

// Request numbers ("seq") that no other window of the vault is likely to use: the service sends
// a task's events to every window of its vault, and each window keeps only its own.
export function seqCounter(random = Math.random) {
  let next = Math.floor(random() * 2 ** 30) * 1024;
  return () => ++next;
}

// Whether an event's record is about the request `seq` (and, once the call answered, its task
// `id`).
export function belongs(record, seq, id = 0) {
  if (!record || typeof record !== "object" || record.seq !== seq) return false;
  return !id || record.id === id;
}

// A citation that can be opened: a note's path, its title (the path without ".md" when it has
// none) and the passage's place in code points; null for anything else.
export function citation(c) {
  if (!c || typeof c !== "object" || !text(c.rel)) return null;
  const start = whole(c.start);
  return {
    rel: c.rel,
    title: text(c.title).trim() || c.rel.replace(/\.md$/i, ""),
    start,
    end: Math.max(start, whole(c.end)),
  };
}

// One "assist:sentence" record as drawn: its place, its text and its citations.
export function sentence(record) {
  const cites = Array.isArray(record && record.cites) ? record.cites.map(citation).filter(Boolean) : [];
  return {index: whole(record && record.index), text: text(record && record.text), cites};
}

// The line under an ended answer, from its "assist:done" record.
export function doneText(done) {
  const d = done && typeof done === "object" ? done : {};
  if (d.status !== "answered") {
    if (!whole(d.passages) && !text(d.endpoint)) return "No note matches the question.";
    return "Your notes do not answer this.";
  }
  const seconds = (whole(d.ms) / 1000).toFixed(1);
  const n = whole(d.sentences);
  const said = `${n} ${n === 1 ? "sentence" : "sentences"}`;
  const from = whole(d.passages) === 1 ? "1 passage" : `${whole(d.passages)} passages`;
  let line = `${said} from ${from}, by ${text(d.endpoint) || "the assistant"} in ${seconds} s.`;
  const dropped = whole(d.dropped);
  if (dropped) {
    line += ` ${dropped === 1 ? "1 sentence was" : `${dropped} sentences were`} left out: ` +
        "the notes did not back it.";
  }
  return line;
}

// The text of a note to tidy: the selection when there is one, else everything after the front
// matter. Gives {from, to} in UTF-16 units of `body`.
export function tidyRange(body, from, to) {
  if (to > from) return {from, to};
  const head = /^---\r?\n[\s\S]*?\r?\n---[ \t]*(?:\r?\n|$)/.exec(body);
  return {from: head ? head[0].length : 0, to: body.length};
}

// The note's text with the tidied text in place of the stretch that was tidied, keeping the
// blank lines and spaces around it (the assistant's reply comes back trimmed); null when the note
// shown (`path`, `body`) is no longer the one the text was taken from.
export function tidiedNote(request, path, body) {
  if (path !== request.path || body !== request.body) return null;
  const old = body.slice(request.from, request.to);
  const lead = /^\s*/.exec(old)[0];
  const trail = old.length > lead.length ? /\s*$/.exec(old)[0] : "";
  return body.slice(0, request.from) + lead + request.text.trim() + trail + body.slice(request.to);
}

// The kinds of endpoint the settings offer, with the address each is usually found at (the
// person's own servers at their programs' usual ports). "" is any other server.
export const kKinds = [
  {kind: "", label: "Other", url: ""},
  {kind: "ollama", label: "Ollama", url: "http://localhost:11434/v1"},
  {kind: "lmstudio", label: "LM Studio", url: "http://localhost:1234/v1"},
  {kind: "llamacpp", label: "llama.cpp server", url: "http://localhost:8080/v1"},
  {kind: "selfhosted", label: "A server of my own", url: ""},
  {kind: "openrouter", label: "OpenRouter", url: "https://openrouter.ai/api/v1"},
  {kind: "openai", label: "OpenAI", url: "https://api.openai.com/v1"},
  {kind: "mistral", label: "Mistral AI", url: "https://api.mistral.ai/v1"},
  {kind: "groq", label: "Groq", url: "https://api.groq.com/openai/v1"},
];

// What an endpoint's row says beside its name (an `AssistState` row): its model and where it
// runs, who shared it, and what keeps it from answering now.
export function endpointFlags(row) {
  const r = row && typeof row === "object" ? row : {};
  const parts = [];
  if (text(r.model)) parts.push(r.model);
  if (r.own) parts.push(r.local ? "on this computer" : r.mine ? "your server" : "hosted");
  else parts.push(`shared by ${text(r.sharedBy) || "another owner"}`);
  if (r.relay && text(r.servedBy)) {
    parts.push(r.reachable ? `through ${r.servedBy}` : `through ${r.servedBy}, not online now`);
  }
  if (r.own && r.shared) parts.push("shared with this vault");
  if (r.own && !r.mine && !r.hasKey) parts.push("no key");
  if (text(r.blocked)) parts.push(r.blocked);
  if (r.down) parts.push("not answering; tried again in a while");
  return parts.join(" · ");
}

// What an endpoint's test found, in one line: the service's own words when it found a fault,
// else that it answered from the passages and declined what they do not cover.
export function testedText(report) {
  const r = report && typeof report === "object" ? report : {};
  const ms = Number.isFinite(r.ms) ? ` (${Math.round(r.ms)} ms)` : "";
  if (text(r.error)) return r.reachable ? r.error : `Not reachable: ${r.error}`;
  if (r.answered && r.refused) {
    return `The endpoint works: it answered from the passages and declined what they do not cover${ms}.`;
  }
  return r.reachable ? `Reachable${ms}.` : "Not reachable.";
}
