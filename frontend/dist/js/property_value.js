// A property's value between the service's form, {kind, text, items}, and the fields of the
// properties panel: what a field shows, the value a field's text gives (or why it gives none),
// a value turned into another kind, and the steps Up and Down take in a date or number field.
// The patterns are the front-matter reader's, so a value the panel sends reads back as its kind.

// The kinds a property can be given, in the order the panel offers them.
export const kKinds = ["text", "number", "bool", "date", "datetime", "link", "list"];
export const kKindLabels = {
  text: "Text", number: "Number", bool: "Checkbox", date: "Date", datetime: "Date & time",
  link: "Link", list: "List",
};

const kNumber = /^[-+]?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$/;
const kDate = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/;
const kDatetime = /^([0-9]{4}-[0-9]{2}-[0-9]{2})[T ]([0-9]{2}):([0-9]{2})(:[0-9]{2}(\.[0-9]+)?)?(Z|[-+][0-9]{2}:?[0-9]{2})?$/;

// The kind a field is drawn as: the value's own, "text" for an empty value or an unknown kind.
export function shownKind(value) {
  const kind = value && value.kind;
  return kKinds.includes(kind) ? kind : "text";
}

// The text a field of the value's kind holds: a link's target without its brackets, a list's
// items joined by ", ", anything else its text.
export function fieldText(value) {
  if (!value) return "";
  if (value.kind === "list") return (value.items || []).map(fieldText).join(", ");
  const text = typeof value.text === "string" ? value.text : "";
  return value.kind === "link" ? linkTarget(text) : text;
}

function linkTarget(text) {
  const t = text.trim();
  return t.startsWith("[[") && t.endsWith("]]") ? t.slice(2, -2).trim() : t;
}

// Whether the text names a day of the calendar, written as four, two and two digits.
export function isDay(text) {
  const m = kDate.exec(text);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(Date.UTC(year, month - 1, day));
  return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
}

function isMoment(text) {
  const m = kDatetime.exec(text);
  return Boolean(m) && isDay(m[1]) && Number(m[2]) < 24 && Number(m[3]) < 60;
}

// The value a field of `kind` gives: {value} to send, or {error} to show while the field keeps
// what was typed. `text` is the field's text; for "bool" `checked` is the box, for "list" `items`
// are the list's items as values.
export function parseField(kind, text = "", {checked = false, items = []} = {}) {
  const t = String(text).trim();
  switch (kind) {
    case "bool":
      return {value: {kind: "bool", text: checked ? "true" : "false"}};
    case "list":
      return {value: {kind: "list", text: "", items: items.filter((i) => i && i.kind !== "list")}};
    case "number":
      if (t === "") return {value: empty()};
      return kNumber.test(t) ? {value: {kind: "number", text: t}} : {error: `“${t}” is not a number`};
    case "date":
      if (t === "") return {value: empty()};
      return isDay(t) ? {value: {kind: "date", text: t}} : {error: `“${t}” is not a date like 2024-03-05`};
    case "datetime":
      if (t === "") return {value: empty()};
      return isMoment(t) ? {value: {kind: "datetime", text: t}}
                         : {error: `“${t}” is not a date and time like 2024-03-05 14:30`};
    case "link": {
      const target = linkTarget(t);
      if (target === "") return {value: empty()};
      if (/[[\]\n]/.test(target)) return {error: `“${t}” is not a note's name`};
      return {value: {kind: "link", text: target}};
    }
    default:
      return {value: t === "" ? empty() : {kind: "text", text: t}};
  }
}

function empty() {
  return {kind: "", text: ""};
}

// One item typed into a list: its kind is left to the service, which reads it as the front
// matter would ("42" a number, "[[A]]" a link).
export function listItem(text) {
  return {kind: "", text: String(text).trim()};
}

// The value as another kind: {value}, or {error} when its text does not read as that kind.
// A list becomes its items joined by ", "; a text becomes a list of its comma-separated parts.
export function convert(value, kind) {
  const text = fieldText(value);
  if (kind === "list") {
    const items = value && value.kind === "list" ? value.items || []
        : text.split(",").map((s) => s.trim()).filter(Boolean).map(listItem);
    return parseField("list", "", {items});
  }
  if (kind === "bool") {
    const on = /^(true|yes|on|1)$/i.test(text.trim());
    return parseField("bool", "", {checked: on});
  }
  return parseField(kind, text);
}

// The date `days` after the field's date, or null when the field holds no date.
export function stepDate(text, days) {
  if (!isDay(text.trim())) return null;
  const [y, m, d] = text.trim().split("-").map(Number);
  const next = new Date(Date.UTC(y, m - 1, d + days));
  const pad = (n, w = 2) => String(n).padStart(w, "0");
  return `${pad(next.getUTCFullYear(), 4)}-${pad(next.getUTCMonth() + 1)}-${pad(next.getUTCDate())}`;
}

// The number `by` more than the field's whole number, or null for anything else (a fraction is
// left alone rather than rounded).
export function stepNumber(text, by) {
  const t = text.trim();
  if (!/^[-+]?(0|[1-9][0-9]*)$/.test(t)) return null;
  return String(Number(t) + by);
}

// Whether two values read the same to the person: kind, text and items.
export function sameValue(a, b) {
  if (!a || !b) return a === b;
  if ((a.kind || "") !== (b.kind || "") || (a.text || "") !== (b.text || "")) return false;
  const ai = a.items || [];
  const bi = b.items || [];
  return ai.length === bi.length && ai.every((x, i) => sameValue(x, bi[i]));
}
