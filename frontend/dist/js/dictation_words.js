// What the dictation button and its line say, worked out from the service's status and events,
// and the samples as the service takes them. No DOM here, so node can test it.

const MB = 1e6;

function megabytes(bytes) {
  return `${Math.max(1, Math.round(bytes / MB))} MB`;
}

function count(n) {
  return Number.isSafeInteger(n) && n >= 0 ? n : -1;
}

// The line under the note's head for a model record (a "model:progress" payload or the status's
// `model`): "" when nothing needs saying.
export function modelLine(m) {
  if (!m || typeof m !== "object") return "";
  const done = count(m.done), total = count(m.total), size = count(m.size), free = count(m.free);
  switch (m.status) {
    case "downloading":
      if (total > 0 && done >= 0 && done <= total) {
        return `Downloading the speech model: ${Math.floor((done * 100) / total)} % of ${megabytes(total)}`;
      }
      return "Downloading the speech model…";
    case "waiting":
      return "The speech model waits for an unmetered network";
    case "unfetchable":
      return "This build cannot download the speech model, so dictation cannot run here";
    case "nospace":
      return free >= 0 ? `Too little disk space for the speech model (${megabytes(free)} free)`
                       : "Too little disk space for the speech model";
    default:
      return "";
  }
}

// The question asked before a download, or "" when the model is there or cannot be fetched.
export function downloadQuestion(m) {
  if (!m || typeof m !== "object" || !["absent", "large", "waiting"].includes(m.status)) return "";
  const need = count(m.need) > 0 ? count(m.need) : count(m.size);
  const size = need > 0 ? ` (${megabytes(need)})` : "";
  const metered = m.metered ? " This network is metered: the download may cost you." : "";
  return `Dictation needs its speech model${size}, downloaded once.${metered} Download it now?`;
}

// Float samples in [-1, 1] as Base64 of signed 16-bit little-endian PCM.
export function pcmBase64(samples) {
  const bytes = new Uint8Array(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, Number.isFinite(samples[i]) ? samples[i] : 0));
    const v = Math.round(s < 0 ? s * 0x8000 : s * 0x7fff);
    bytes[2 * i] = v & 0xff;
    bytes[2 * i + 1] = (v >> 8) & 0xff;
  }
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// Base64 of signed 16-bit little-endian PCM as float samples, each of which pcmBase64 gives
// back as the same 16 bits (an odd last byte left out).
export function pcmSamples(base64) {
  const text = atob(base64);
  const out = new Float32Array(text.length >> 1);
  for (let i = 0; i < out.length; i++) {
    const v = ((text.charCodeAt(2 * i + 1) << 24) >> 16) | text.charCodeAt(2 * i);
    out[i] = v < 0 ? v / 0x8000 : v / 0x7fff;
  }
  return out;
}

// The text a "dictation:final" event puts at the caret: its words, spaced from what is before
// the caret, or "" for an empty or foreign payload.
export function finalInsert(payload, before) {
  const text = payload && typeof payload.text === "string" ? payload.text.trim() : "";
  if (!text) return "";
  return before && !/\s$/.test(before) ? ` ${text}` : text;
}
