// Times as the panels show them: the day and the time of day in the person's own calendar.
const kWhen = new Intl.DateTimeFormat(undefined, {dateStyle: "medium", timeStyle: "short"});

// Milliseconds since 1970 as a date and time; a record without a time says so.
export function whenText(msSinceEpoch) {
  if (!Number.isFinite(msSinceEpoch) || msSinceEpoch <= 0) return "at an unknown time";
  return kWhen.format(new Date(msSinceEpoch));
}

// The time of day alone, for entries listed under their day.
const kTime = new Intl.DateTimeFormat(undefined, {timeStyle: "medium"});
export function timeText(msSinceEpoch) {
  if (!Number.isFinite(msSinceEpoch) || msSinceEpoch <= 0) return "";
  return kTime.format(new Date(msSinceEpoch));
}

// A size in bytes as megabytes with one decimal, at least 0.1 MB for anything above nothing.
export function megabytes(bytes) {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 MB";
  return `${Math.max(0.1, Math.round(bytes / 104857.6) / 10).toFixed(1)} MB`;
}
