// Pictures of a board or a note as the page shows them: a stored attachment ("tavry-asset:" and
// 64 hex digits) read through the service, a file of the vault (found by the service by its path
// or its name, in "assets" or anywhere else) served by the window, anything else (another site's
// address) not fetched at all. A picture that has not
// arrived on this device is asked for again when the service says it came.
import {call, on} from "../bridge.js";

const kRefPattern = /^tavry-asset:([0-9a-f]{64})(\.[a-z0-9]{1,8})?$/;

// The 64-digit id of an attachment reference, or "".
export function assetId(src) {
  const m = kRefPattern.exec(String(src || ""));
  return m ? m[1] : "";
}

// The address the window serves a vault file at.
export function vaultFileUrl(path) {
  return "/vault-asset/" + path.split("/").map(encodeURIComponent).join("/");
}

// Where a picture's bytes come from, seen from the note or board at `from`: {ref} for a stored
// attachment, {url} for a picture written into the text, {find} for a file of the vault the
// target names by its path or its name (the service looks for it wherever it lies), null for what
// the page does not fetch (another site, an absolute path).
export function pictureSource(from, src) {
  const s = String(src || "").trim();
  if (assetId(s)) return {ref: s};
  if (/^data:image\/(png|jpeg|gif|webp|svg\+xml);/i.test(s)) return {url: s};
  if (!s || /^[a-z][a-z0-9+.-]*:/i.test(s) || s.startsWith("/")) return null;
  return {find: s};
}

// Pictures read once per window, by reference and level; waiters are called when one arrives.
export class AssetCache {
  constructor(error) {
    this.error = error;
    this.urls = new Map();     // "ref level" -> Promise of a URL (or "")
    this.waiting = new Map();  // id -> [retry] for attachments not here yet
    this.found = new Map();    // "from \0 target" -> Promise of a vault path (or "")
    on("vault:assetReady", (id) => this.arrived(String(id)));
  }

  // The URL of the attachment's bytes at the level (0 full size, 1 and 2 reduced page pictures);
  // "" while it is not on this device, `retry` then being called once it arrives.
  async url(ref, level = 0, retry = null) {
    const key = `${ref} ${level}`;
    if (!this.urls.has(key)) this.urls.set(key, this.read(ref, level));
    const url = await this.urls.get(key);
    if (!url) {
      this.urls.delete(key);
      if (retry) this.wait(assetId(ref), retry);
    }
    return url;
  }

  async read(ref, level) {
    let got;
    try {
      got = await call("ReadAssetRef", ref, level);
    } catch (e) {
      if (!/not arrived/.test(String(e && e.message))) this.error(e);
      return "";
    }
    if (got.sameAtEveryLevel) return level > 0 ? this.url(ref, 0) : "";
    return URL.createObjectURL(new Blob([base64Bytes(got.dataB64)], {type: got.mediaType}));
  }

  wait(id, retry) {
    if (!id) return;
    if (!this.waiting.has(id)) this.waiting.set(id, []);
    this.waiting.get(id).push(retry);
  }

  arrived(id) {
    const list = this.waiting.get(id) || [];
    this.waiting.delete(id);
    for (const retry of list) retry();
  }

  // The vault path of the file `target` names from the note `from`, "" when it names none (asked
  // again next time: the file may come).
  async find(from, target) {
    const key = `${from}\0${target}`;
    if (!this.found.has(key)) {
      this.found.set(key, call("FindAttachment", from, target).then((p) => p || "", () => ""));
    }
    const path = await this.found.get(key);
    if (!path) this.found.delete(key);
    return path;
  }

  // Resolves a source as pictureSource gives it: set(url) is called once it is known.
  show(from, src, set, level = 0) {
    const source = pictureSource(from, src);
    if (!source) return;
    if (source.url) {
      set(source.url);
      return;
    }
    if (source.find) {
      this.find(from, source.find).then((p) => p && set(vaultFileUrl(p)));
      return;
    }
    const attempt = () => this.url(source.ref, level, attempt).then((u) => u && set(u));
    attempt();
  }
}

export function base64Bytes(b64) {
  const bin = atob(b64 || "");
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
