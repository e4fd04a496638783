// The settings dialog's watches of the open note and of the folder it is in: whether their
// changes reach this person's inbox. Watches are the person's, kept with their records, so a
// choice made here holds on every device of theirs; why the note is heard of is said under them.
import {call} from "./bridge.js";
import {report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

// The folder of a vault path; "" at the vault's top.
function folderOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

// What the hint under the two switches says, from the open note's path ("" for none) and the
// `NoteWatch` and `FolderWatch` answers ({watched, why, available}).
export function watchHint(path, note, folder) {
  if (!path) return "Open a note to choose whether you hear of its changes.";
  if (!note || !note.available) {
    return "Your person's records do not list this vault yet, so no watch can be kept for it; let it sync, then try again.";
  }
  const why = {
    note: "You watch this note.",
    folder: "You hear of this note because you watch its folder.",
    created: "You hear of this note because you made it.",
  }[note.watched ? note.why : ""] || "Changes to this note do not reach your inbox.";
  if (!folderOf(path)) return `${why} It is in no folder.`;
  return folder && folder.watched ? `${why} You watch its folder.` : why;
}

export class WatchSettings {
  // `run(fn)` makes one change, showing a refusal and the stored settings again.
  constructor(run) {
    this.path = "";
    $("settings-watch-note").addEventListener("change", () => run(() => this.set(false)));
    $("settings-watch-folder").addEventListener("change", () => run(() => this.set(true)));
  }

  async set(folder) {
    const box = $(folder ? "settings-watch-folder" : "settings-watch-note");
    await call(folder ? "SetFolderWatch" : "SetNoteWatch", folder ? folderOf(this.path) : this.path, box.checked);
    await this.read(this.path);
  }

  // Shows the watches of the note at `path` ("" for none) and of its folder.
  async read(path) {
    this.path = path;
    const folder = path ? folderOf(path) : "";
    const [noteState, folderState] = await Promise.all([
      path ? call("NoteWatch", path) : null,
      folder ? call("FolderWatch", folder) : null,
    ]);
    const available = Boolean(noteState && noteState.available);
    $("settings-watch-note").checked = Boolean(available && noteState.watched);
    $("settings-watch-note").disabled = !available;
    $("settings-watch-folder").checked = Boolean(available && folderState && folderState.watched);
    $("settings-watch-folder").disabled = !available || !folder;
    $("settings-watch-hint").textContent = watchHint(path, noteState, folderState);
    if (!path) return;
    const word = (s) => (s && s.watched ? `on ${s.why}` : "off");
    report(`watch ${available ? "" : "unavailable, "}note ${word(noteState)}, folder ${folder ? word(folderState) : "none"}, ${path}`);
  }
}
