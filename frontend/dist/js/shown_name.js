// Names of notes, folders and files as the page draws them. A name may hold Unicode direction
// controls, which reorder what follows them on screen: "Invoice\u202Efdp.exe" reads as an
// innocent "Invoiceexe.pdf". Each such control is drawn as its code, "[U+202E]", so a name shows
// what it is; the file keeps its name, and only what is drawn changes.

// The embedding, override and isolate controls, the left-to-right and right-to-left marks, and
// the Arabic letter mark.
const kDirectionControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function shownName(name) {
  return String(name).replace(kDirectionControls, (c) => {
    return `[U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}]`;
  });
}
