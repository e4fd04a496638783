// The vaults the switcher offers, made from the service's lists: this device's vaults first (the
// window's own, then the recent ones newest first, then the other vault folders of the default
// vaults folder), then the person's vaults that are on other devices only.

// The last element of a folder path.
export function baseName(path) {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1) || trimmed;
}

// lists: {current: path of the window's vault, recent: [path], here: [VaultHere],
// removed: [path], known: [KnownVault]}; any of them may be missing or null. Answers
// [{kind: "local", name, path, current}] followed by [{kind: "known", id, name, note}].
export function vaultChoices({current = "", recent, here, removed, known} = {}) {
  const gone = new Set(listOf(removed));
  const seen = new Set();
  const out = [];
  const add = (path) => {
    if (typeof path !== "string" || !path || seen.has(path) || gone.has(path)) return;
    seen.add(path);
    out.push({kind: "local", name: baseName(path), path, current: path === current});
  };
  add(current);
  for (const path of listOf(recent)) add(path);
  // A folder without keys is one a vault left behind when it was taken off this device.
  for (const v of listOf(here)) if (v && v.keyed) add(v.path);
  for (const k of listOf(known)) {
    if (!k || typeof k.id !== "string" || !k.id) continue;
    out.push({kind: "known", id: k.id, name: k.name || "Vault", note: knownNote(k)});
  }
  return out;
}

// What the menu says beside a vault of the person's other devices.
export function knownNote(k) {
  if (k.off) return "taken off this device";
  if (k.waiting) return "waiting for its keys";
  const on = listOf(k.on).filter((name) => typeof name === "string" && name);
  if (on.length) return `on ${[...new Set(on)].join(", ")}`;
  return k.fetchable ? "on its cloud node" : "";
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}
