// A list beside the open note that is read for the note's path: the latest ask wins, the failure
// of an ask already overtaken is dropped, and each list drawn is timed and reported as
// "panel <name> <ms> ms, the call <ms> ms, <n> <unit>, <path>".
import {afterPaint, ms, report} from "./metrics.js";

export class NoteListPane {
  // Subclasses give read(path), answering the rows to draw, and draw(rows).
  constructor(name, unit, error) {
    this.name = name;
    this.unit = unit;
    this.error = error;
    this.path = "";
    this.asked = 0;
  }

  // Lists the rows of `path`; "" empties the list.
  async show(path) {
    const ticket = ++this.asked;
    this.path = path;
    if (!path) {
      this.draw([]);
      return;
    }
    const since = performance.now();
    let rows;
    try {
      rows = await this.read(path);
    } catch (e) {
      if (ticket === this.asked) this.error(e);
      return;
    }
    if (ticket !== this.asked) return;
    const answered = performance.now();
    this.draw(rows);
    await afterPaint();
    report(`panel ${this.name} ${ms(performance.now() - since)} ms, the call ${ms(answered - since)} ms, ` +
           `${rows.length} ${this.unit}, ${path}`);
  }
}
