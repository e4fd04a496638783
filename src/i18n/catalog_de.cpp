/*
 * Supplies the German wording for the program's messages as one table, built on the first call and
 * shared by all later ones. Each entry pairs the English text, which serves as the key, with its
 * translation, and the entries are grouped by the part of the program they belong to. The views
 * point at string constants, so the table itself owns no text. Some entries are whole sentences,
 * others are pieces meant to be joined to a sentence, and both kinds depend on exact spacing and
 * on matching format verbs.
 */
#include "i18n/catalog.h"

namespace tavry::i18n {

// The table is a function-local static, so it is built when first asked for and not during program
// start, and C++ guarantees that concurrent first calls build it just once. It is allocated and
// deliberately never deleted: no destructor runs at exit, so code that still needs a translation
// during shutdown, for example from another static's destructor, finds the table intact. Callers
// get a const reference and may keep it, as well as the views inside, for the life of the process.
// Entries should be string literals or other constants with static storage, since a view of a
// temporary string would dangle.
const std::vector<CatalogEntry>& GermanCatalog() {
  // Keep each key identical to the program's English text, down to "…" as one character and any
  // space at either end: " and " becomes " und ", and "; the cut is waiting for %s" keeps its ";
  // ". The German text must use the same arguments with the same verbs. Where their order changes,
  // all of them are indexed: "%s edited %d notes" with "A" and 3 becomes "%[2]d Notizen bearbeitet
  // von %[1]s", giving "3 Notizen bearbeitet von A". Without the indexes the name would land on
  // %d. Verbs such as %v and %q are not printf's, so these texts do not belong in a printf call.
  static const auto* catalog = new std::vector<CatalogEntry>{
      {kTagline, "Ihre Notizen und Whiteboards, Ende-zu-Ende-verschlüsselt"},
      // Agent connections.
      {"open a vault to connect an agent to it",
       "öffnen Sie einen Tresor, um einen Agenten damit zu verbinden"},
      {"open this agent's vault to change what it may read",
       "öffnen Sie den Tresor dieses Agenten, um zu ändern, was er lesen darf"},
      {"the agent socket could not be opened", "der Agenten-Socket konnte nicht geöffnet werden"},
      {"a folder in the grant is not in this vault",
       "ein Ordner der Freigabe liegt nicht in diesem Tresor"},
      {"an agent cannot be given more than you have",
       "einem Agenten kann nicht mehr gegeben werden, als Sie haben"},
      {"an agent reads, suggests or writes; nothing more",
       "ein Agent liest, schlägt vor oder schreibt; mehr nicht"},
      {"that note is not in the run", "diese Notiz gehört nicht zu dem Lauf"},
      {"that run is no longer kept", "dieser Lauf wird nicht mehr aufbewahrt"},
      {"open the vault the agent wrote in to see or revert its runs",
       "öffnen Sie den Tresor, in den der Agent geschrieben hat, um seine Läufe zu sehen oder "
       "zurückzunehmen"},
      {"open the vault to change what this agent may read",
       "öffnen Sie den Tresor, um zu ändern, was dieser Agent lesen darf"},
      {"a connection needs a name", "eine Verbindung braucht einen Namen"},
      // Tray, quick capture and scanning.
      {"Open %s", "%s öffnen"},
      {"Quit %s", "%s beenden"},
      {"Quick note…", "Schnelle Notiz…"},
      {"Start when you sign in", "Beim Anmelden starten"},
      {"%s is closing…", "%s wird geschlossen…"},
      {"Tavry can't reach the sync server right now. Your notes are safe and will sync when it's "
       "back.",
       "Tavry erreicht den Sync-Server gerade nicht. Ihre Notizen sind sicher und werden "
       "synchronisiert, sobald er wieder da ist."},
      {"Tavry is in local mode. Your notes stay on this device.",
       "Tavry läuft im lokalen Modus. Ihre Notizen bleiben auf diesem Gerät."},
      {"Scan %s", "%s scannen"},
      {"New note", "Neue Notiz"},
      {"Today's note", "Heutige Notiz"},
      {"Scan document", "Dokument scannen"},
      {"Syncing…", "Synchronisiere…"},
      {"Fast Sync is on", "Fast Sync ist an"},
      {"Quick note", "Schnelle Notiz"},
      {"Capturing %s", "%s wird erfasst"},
      // Start-up folder checks.
      {"There is no folder at %s.", "Unter %s gibt es keinen Ordner."},
      {"%s is not a folder.", "%s ist kein Ordner."},
      {"%s could not be opened: %v", "%s konnte nicht geöffnet werden: %v"},
      {"%s already holds notes. Tavry can open them only by keeping them as Markdown files on this "
       "device, which are unencrypted copies of your notes; open the folder from within Tavry to "
       "choose: \"Open a folder of notes\" on the start page, or \"Open folder as vault…\" in "
       "the Vault menu. Nothing in the folder was changed.",
       "%s enthält bereits Notizen. Tavry kann sie nur öffnen, indem es sie als Markdown-Dateien "
       "auf diesem Gerät behält, also als unverschlüsselte Kopien Ihrer Notizen; öffnen Sie den "
       "Ordner in Tavry, um zu entscheiden: „Open a folder of notes“ auf der Startseite oder „Open "
       "folder as vault…“ im Menü Vault. Im Ordner wurde nichts geändert."},
      // Notices and notifications.
      {"A folder was shared with you", "Ein Ordner wurde mit Ihnen geteilt"},
      {"You can now read %s", "Sie können jetzt %s lesen"},
      {"%s accepted your invitation", "%s hat Ihre Einladung angenommen"},
      {"You were mentioned in %d more notes", "Sie wurden in %d weiteren Notizen erwähnt"},
      {"%s mentioned you", "Erwähnt von %s"},
      {"%s mentioned you in %s", "In %[2]s erwähnt von %[1]s"},
      {"%s replied to a comment", "Antwort auf einen Kommentar von %s"},
      {"%s replied in %s", "Antwort in %[2]s von %[1]s"},
      {"%s commented on a note", "Notiz kommentiert von %s"},
      {"%s commented on %s", "%[2]s kommentiert von %[1]s"},
      {"%s suggested an edit", "Änderung vorgeschlagen von %s"},
      {"%s suggested an edit to %s", "Änderung an %[2]s vorgeschlagen von %[1]s"},
      {"Comments", "Kommentare"},
      {"%s edited a note", "Notiz bearbeitet von %s"},
      {"%s edited %s", "%[2]s bearbeitet von %[1]s"},
      {"%s edited %d notes", "%[2]d Notizen bearbeitet von %[1]s"},
      {"%s (%d new)", "%s (%d neu)"},
      {"Someone", "Jemand"},
      {"%s and %s", "%s und %s"},
      {"%s and %d others", "%s und %d weitere"},
      {"Inbox: %d", "Posteingang: %d"},
      {"Notifications", "Benachrichtigungen"},
      {"Mentions and shares", "Erwähnungen und Freigaben"},
      {"Watched notes", "Beobachtete Notizen"},
      {"Alerts", "Warnungen"},
      // Web capture and the browser extension.
      {"That page could not be captured.", "Diese Seite konnte nicht erfasst werden."},
      {"That page was captured but could not be added.",
       "Diese Seite wurde erfasst, konnte aber nicht hinzugefügt werden."},
      {"Connect Tavry", "Tavry verbinden"},
      {"Looking for the Tavry extension…", "Suche nach der Tavry-Erweiterung…"},
      {"If it did not connect itself, open the extension and paste this:",
       "Falls sie sich nicht selbst verbunden hat, öffnen Sie die Erweiterung und fügen Sie dies "
       "ein:"},
      {"Connected. You can close this page.", "Verbunden. Sie können diese Seite schließen."},
      {"Not connected automatically — paste the code below into the extension.",
       "Nicht automatisch verbunden — fügen Sie den Code unten in die Erweiterung ein."},
      // Native dialogs and saving a copy of the notes.
      {"Create new vault", "Neuen Tresor anlegen"},
      {"My Vault", "Mein Tresor"},
      {"_Create", "_Anlegen"},
      {"Move vault", "Tresor verschieben"},
      {"_Move", "_Verschieben"},
      {"Save a copy", "Eine Kopie speichern"},
      {"Save a copy of my notes", "Eine Kopie meiner Notizen speichern"},
      {"_Save", "_Speichern"},
      {"Add document", "Dokument hinzufügen"},
      {"PDF documents (*.pdf)", "PDF-Dokumente (*.pdf)"},
      {"Attach a file", "Eine Datei anhängen"},
      // Vault checks, repairs and sync diagnostics.
      {"this copy of the vault runs as a device your person set records as removed, so no new key "
       "will reach it: take the vault off this device and fetch it again from another of your "
       "devices",
       "diese Kopie des Tresors läuft als ein Gerät, das Ihre Personendaten als entfernt führen, "
       "daher erreicht sie kein neuer Schlüssel: nehmen Sie den Tresor von diesem Gerät und holen "
       "Sie ihn erneut von einem Ihrer anderen Geräte"},
      {"device %s is at key generation %d and this device, at %d, was not given that key: the two "
       "sync with different copies of the vault",
       "Gerät %s ist bei Schlüsselgeneration %d, und dieses Gerät, bei %d, hat diesen Schlüssel "
       "nicht erhalten: die beiden synchronisieren mit verschiedenen Kopien des Tresors"},
      {"device %s is still at key generation %d, behind this device's %d: the two sync with "
       "different copies of the vault until it catches up",
       "Gerät %s ist noch bei Schlüsselgeneration %d, hinter der %d dieses Geräts: die beiden "
       "synchronisieren mit verschiedenen Kopien des Tresors, bis es aufholt"},
      {"%d stored starting point(s) of this membership name a founder this device does not hold "
       "the vault under; a device paired from them would read another chain as the vault's. "
       "Repairing sets them aside, and an owner's next sync asks the node to stop listing them.",
       "%d gespeicherte Startpunkte dieser Mitgliedschaft nennen einen Gründer, unter dem dieses "
       "Gerät den Tresor nicht führt; ein von ihnen gekoppeltes Gerät läse eine andere Kette als "
       "die des Tresors. Die Reparatur legt sie beiseite, und die nächste Synchronisierung eines "
       "Eigentümers bittet den Knoten, sie nicht mehr aufzuführen."},
      {"the node's copy names another founder too",
       "die Kopie des Knotens nennt ebenfalls einen anderen Gründer"},
      {"not reachable right now", "gerade nicht erreichbar"},
      {"not connected right now — a phone is only reachable while its screen is on; the cloud copy "
       "carries changes in between",
       "gerade nicht verbunden — ein Telefon ist nur erreichbar, solange sein Bildschirm an ist; "
       "die Cloud-Kopie trägt die Änderungen dazwischen"},
      {"; the cut is waiting for every device to catch up",
       "; der Schnitt wartet darauf, dass jedes Gerät aufholt"},
      {"; the cut is waiting for this device's next sync, then for every device to catch up",
       "; der Schnitt wartet auf die nächste Synchronisierung dieses Geräts, dann darauf, dass "
       "jedes Gerät aufholt"},
      {"; every device has caught up, and the cut is made on the next sync",
       "; jedes Gerät hat aufgeholt, und der Schnitt erfolgt bei der nächsten Synchronisierung"},
      {"; the cut is waiting for %s", "; der Schnitt wartet auf %s"},
      {"the document could not be read; the note is not versioned, and its file is untouched",
       "das Dokument konnte nicht gelesen werden; die Notiz ist nicht versioniert, und ihre Datei "
       "ist unberührt"},
      {"%d of this note's stored changes cannot be decrypted on this device — written under a key "
       "it no longer holds; the note file is untouched",
       "%d der gespeicherten Änderungen dieser Notiz können auf diesem Gerät nicht entschlüsselt "
       "werden — geschrieben unter einem Schlüssel, den es nicht mehr hat; die Notizdatei ist "
       "unberührt"},
      {"the purge log", "das Löschprotokoll"},
      {"the folder registry", "das Ordnerverzeichnis"},
      {"the folder history", "der Ordnerverlauf"},
      {"%s could not be read: %v", "%s konnte nicht gelesen werden: %v"},
      {"%d documents claim this path (%s); one of them is a second identity for the same note",
       "%d Dokumente beanspruchen diesen Pfad (%s); eines davon ist eine zweite Identität "
       "derselben Notiz"},
      {"this note's beginning is stored here and is not read, so it shows no path and no text; a "
       "repair reads it again",
       "der Anfang dieser Notiz ist hier gespeichert und wird nicht gelesen, daher zeigt sie "
       "keinen Pfad und keinen Text; eine Reparatur liest ihn erneut"},
      {"this document records no path, so it is neither a note nor in the trash; it can be put in "
       "the trash, where you can read it and decide",
       "dieses Dokument verzeichnet keinen Pfad, es ist also weder eine Notiz noch im Papierkorb; "
       "es kann in den Papierkorb gelegt werden, wo Sie es lesen und entscheiden können"},
      {"the vault could not be fully walked: %v",
       "der Tresor konnte nicht vollständig durchlaufen werden: %v"},
      {"this note has no document, so it has no history and does not sync",
       "diese Notiz hat kein Dokument, daher hat sie keinen Verlauf und wird nicht synchronisiert"},
      {"%d stored record(s) were not the chunks their keys name; they were set aside into %s and "
       "the document is read from the rest",
       "%d gespeicherte Einträge waren nicht die Chunks, die ihre Schlüssel nennen; sie wurden "
       "nach %s beiseitegelegt, und das Dokument wird aus dem Rest gelesen"},
      {"%d held change(s) let go of to keep the quarantine inside its budget; each is fetched and "
       "judged again if a peer still offers it",
       "%d zurückgehaltene Änderungen wurden freigegeben, um die Quarantäne in ihrem Budget zu "
       "halten; jede wird erneut geholt und beurteilt, falls ein Gegenüber sie noch anbietet"},
      {"%d change(s) are larger than %d bytes, the largest %d — something wrote far more at once "
       "than an edit",
       "%d Änderungen sind größer als %d Bytes, die größte %d — etwas hat auf einmal weit mehr "
       "geschrieben als eine Bearbeitung"},
      {"%d change(s) are too large for any request to the node (the largest %d bytes, past %d); "
       "other devices get them only over a live session",
       "%d Änderungen sind zu groß für jede Anfrage an den Knoten (die größte %d Bytes, über %d); "
       "andere Geräte erhalten sie nur über eine Live-Sitzung"},
      {"%d chunk(s) the node holds were fetched and not kept here; the first, %x: %s",
       "%d Chunks, die der Knoten hält, wurden geholt und hier nicht behalten; der erste, %x: %s"},
      {"this vault", "dieser Tresor"},
      {"the folder shared as %s", "der als %s geteilte Ordner"},
      {" Only %s can make it stand, from one of their own devices.",
       " Nur %s kann es gültig machen, von einem eigenen Gerät aus."},
      {"carries no signature at all — written by a version of Tavry from before these statements "
       "were signed",
       "trägt überhaupt keine Signatur — geschrieben von einer Tavry-Version aus der Zeit, bevor "
       "diese Aussagen signiert wurden"},
      {"is signed by %s, and the signature does not verify",
       "ist von %s signiert, und die Signatur lässt sich nicht prüfen"},
      {"device %s of %s is recorded as revoked in %s and %s: every device reads it as still "
       "allowed.%s",
       "Gerät %s von %s ist in %s und %s als widerrufen verzeichnet: jedes Gerät liest es als "
       "weiterhin erlaubt.%s"},
      {"%s is recorded as removed from %s and %s: every device reads them as still a member.%s",
       "%s ist als aus %s und %s entfernt verzeichnet: jedes Gerät liest die Person als weiterhin "
       "Mitglied.%s"},
      {"nobody", "niemand"},
      {"the document could not be read (%v); this device's copy will be fetched again",
       "das Dokument konnte nicht gelesen werden (%v); die Kopie dieses Geräts wird erneut geholt"},
      {"the document could not be read: %v", "das Dokument konnte nicht gelesen werden: %v"},
      {"%d of the changes this note's history builds on are missing here; the note reads on this "
       "device and on no other until they are back",
       "%d der Änderungen, auf denen der Verlauf dieser Notiz aufbaut, fehlen hier; die Notiz "
       "lässt sich auf diesem Gerät lesen und auf keinem anderen, bis sie zurück sind"},
      {"this note's history was begun anew, and %d changes from before that have come back from "
       "another copy; they are ignored, and the repair sets them aside for good",
       "der Verlauf dieser Notiz wurde neu begonnen, und %d Änderungen von davor sind aus einer "
       "anderen Kopie zurückgekommen; sie werden ignoriert, und die Reparatur legt sie endgültig "
       "beiseite"},
      {"%d of this note's stored changes are not readable as changes; the note reads from its "
       "snapshot, and other devices cannot apply them",
       "%d der gespeicherten Änderungen dieser Notiz sind nicht als Änderungen lesbar; die Notiz "
       "wird aus ihrem Schnappschuss gelesen, und andere Geräte können sie nicht anwenden"},
      {"%d operations name an actor this document does not have; it was written by a version with "
       "a known encoding bug",
       "%d Operationen nennen einen Akteur, den dieses Dokument nicht hat; es wurde von einer "
       "Version mit einem bekannten Kodierungsfehler geschrieben"},
      {"all %d of this note's stored changes are sealed under a key this device does not hold, so "
       "it reads as empty here; it is whole on a device that holds that key, and there is nothing "
       "to repair",
       "alle %d gespeicherten Änderungen dieser Notiz sind unter einem Schlüssel versiegelt, den "
       "dieses Gerät nicht hat, daher liest sie sich hier leer; sie ist vollständig auf einem "
       "Gerät, das diesen Schlüssel hat, und es gibt nichts zu reparieren"},
      {"this note reads as empty because the vault recorded no starting point for it at the key "
       "generation this device was admitted at, and its earlier history is sealed under keys this "
       "device was never given — it is whole on the device that wrote it, and only that device can "
       "mend this",
       "diese Notiz liest sich leer, weil der Tresor für sie keinen Startpunkt bei der "
       "Schlüsselgeneration verzeichnet hat, bei der dieses Gerät aufgenommen wurde, und ihr "
       "früherer Verlauf unter Schlüsseln versiegelt ist, die dieses Gerät nie erhalten hat — sie "
       "ist vollständig auf dem Gerät, das sie geschrieben hat, und nur dieses Gerät kann das "
       "beheben"},
      {"this note reads as empty here: %s", "diese Notiz liest sich hier leer: %s"},
      {"this note's saved history weighs %d kB against %d kB of text, and is loaded whole every "
       "time a change reaches it; the repair begins the history again at the current text, and "
       "every earlier version leaves the history",
       "der gespeicherte Verlauf dieser Notiz wiegt %d kB gegenüber %d kB Text und wird jedes Mal "
       "ganz geladen, wenn eine Änderung sie erreicht; die Reparatur beginnt den Verlauf beim "
       "aktuellen Text neu, und jede frühere Version verlässt den Verlauf"},
      {"the document expects a file here and there is none",
       "das Dokument erwartet hier eine Datei, und es gibt keine"},
      {"the file could not be read: %v", "die Datei konnte nicht gelesen werden: %v"},
      {"the document is empty; the file holds %d bytes",
       "das Dokument ist leer; die Datei enthält %d Bytes"},
      {"the document holds %d bytes against the file's %d — most of the note is missing from it",
       "das Dokument enthält %d Bytes gegenüber den %d der Datei — der größte Teil der Notiz fehlt "
       "darin"},
      {"the document is %d bytes behind the file", "das Dokument liegt %d Bytes hinter der Datei"},
      {"the document and the file disagree (%d bytes against %d)",
       "das Dokument und die Datei stimmen nicht überein (%d Bytes gegenüber %d)"},
      {"no projection stored; the note is read from its history until one is written",
       "keine Projektion gespeichert; die Notiz wird aus ihrem Verlauf gelesen, bis eine "
       "geschrieben ist"},
      {"the projection could not be read (%v); it will be written again",
       "die Projektion konnte nicht gelesen werden (%v); sie wird neu geschrieben"},
      {"the projection could not be parsed (%v); it will be written again",
       "die Projektion konnte nicht verarbeitet werden (%v); sie wird neu geschrieben"},
      {"the projection is behind the note's history and will be written again",
       "die Projektion liegt hinter dem Verlauf der Notiz und wird neu geschrieben"},
      {"kind of content", "Art des Inhalts"},
      {"canvas", "Zeichenfläche"},
      {"body", "Text"},
      {"title", "Titel"},
      {"recorded path", "verzeichneter Pfad"},
      {" and ", " und "},
      {"the projection claims this note's current version but its %s does not match the document",
       "die Projektion beansprucht die aktuelle Version dieser Notiz, aber ihr %s stimmt nicht mit "
       "dem Dokument überein"},
      {"the missing changes are held nowhere, and the note's history could not be cut at its "
       "current state: %v",
       "die fehlenden Änderungen liegen nirgends, und der Verlauf der Notiz konnte nicht beim "
       "aktuellen Stand geschnitten werden: %v"},
      {"the changes behind the cut could not be set aside: %v",
       "die Änderungen hinter dem Schnitt konnten nicht beiseitegelegt werden: %v"},
      {"the history could not be begun again at its current state: %v",
       "der Verlauf konnte nicht beim aktuellen Stand neu begonnen werden: %v"},
      {"the beginning of note %s could not be read again: %v",
       "der Anfang der Notiz %s konnte nicht erneut gelesen werden: %v"},
      {"the record %s could not be put in the trash: %v",
       "der Eintrag %s konnte nicht in den Papierkorb gelegt werden: %v"},
      {"this device has no identity in this vault, so it cannot sign a membership statement",
       "dieses Gerät hat in diesem Tresor keine Identität, daher kann es keine "
       "Mitgliedschaftsaussage signieren"},
      {"the revocation of device %s could not be signed again: %v",
       "der Widerruf des Geräts %s konnte nicht erneut signiert werden: %v"},
      {"the removal of %s could not be signed again: %v",
       "die Entfernung von %s konnte nicht erneut signiert werden: %v"},
      {"the revocation of device %s names nobody; confirm it before it is signed as yours",
       "der Widerruf des Geräts %s nennt niemanden; bestätigen Sie ihn, bevor er als Ihrer "
       "signiert wird"},
      {"the removal of %s names nobody; confirm it before it is signed as yours",
       "die Entfernung von %s nennt niemanden; bestätigen Sie sie, bevor sie als Ihre signiert "
       "wird"},
      {"this device has not finished syncing the vault's membership; try again in a moment",
       "dieses Gerät hat die Mitgliedschaft des Tresors noch nicht fertig synchronisiert; "
       "versuchen Sie es gleich noch einmal"},
      {"it names another signer, and only they can make it stand",
       "sie nennt einen anderen Unterzeichner, und nur dieser kann sie gültig machen"},
      {"this device's person is not entitled to make that statement in this vault",
       "die Person dieses Geräts ist nicht berechtigt, diese Aussage in diesem Tresor zu machen"},
      {"this device's copy could not be let go of: %v",
       "die Kopie dieses Geräts konnte nicht freigegeben werden: %v"},
      {"this note holds changes no other copy has, so it is not fetched again",
       "diese Notiz enthält Änderungen, die keine andere Kopie hat, daher wird sie nicht erneut "
       "abgerufen"},
      {"no starting point could be recorded for this note: %v",
       "für diese Notiz konnte kein Startpunkt verzeichnet werden: %v"},
      {"this note's stored history cannot be read on this device — damaged, or written under a key "
       "this device no longer holds. The note file itself is untouched.",
       "der gespeicherte Verlauf dieser Notiz kann auf diesem Gerät nicht gelesen werden — "
       "beschädigt oder unter einem Schlüssel geschrieben, den dieses Gerät nicht mehr hat. Die "
       "Notizdatei selbst ist unberührt."},
      {"this note's history could not be opened, so its identity is held in reserve rather than "
       "replaced.",
       "der Verlauf dieser Notiz konnte nicht geöffnet werden, daher wird ihre Identität "
       "zurückgehalten statt ersetzt."},
      {"part of this note's history is missing, so the version its file was written against cannot "
       "be rebuilt.",
       "ein Teil des Verlaufs dieser Notiz fehlt, daher kann die Version, auf der ihre Datei "
       "beruht, nicht wiederhergestellt werden."},
      {"the difference between this note and its history could not be expressed as an edit; "
       "nothing was changed.",
       "der Unterschied zwischen dieser Notiz und ihrem Verlauf ließ sich nicht als Bearbeitung "
       "ausdrücken; nichts wurde geändert."},
      {"this vault recorded no starting point for this note at its current key generation, so a "
       "member admitted from now on reads it as empty; the attempt said: %v",
       "dieser Tresor hat für diese Notiz keinen Startpunkt bei seiner aktuellen "
       "Schlüsselgeneration verzeichnet, daher liest ein ab jetzt aufgenommenes Mitglied sie als "
       "leer; der Versuch meldete: %v"},
      {"%d change(s) held, neither applied nor refused; the first, %x sealed by %s: %s",
       "%d Änderungen zurückgehalten, weder angewendet noch abgelehnt; die erste, %x, versiegelt "
       "von %s: %s"},
      {" — %s", " — %s"},
      {"they wait on no parent, so what decides them is a key or a member entry rather than a "
       "chunk",
       "sie warten auf keinen Vorgänger, entscheidend ist also ein Schlüssel oder ein "
       "Mitgliedseintrag statt eines Chunks"},
      {"waiting on %d chunk(s); this vault names no node, so nothing else can be holding them",
       "wartet auf %d Chunks; dieser Tresor nennt keinen Knoten, also kann sie sonst niemand "
       "halten"},
      {"waiting on %d chunk(s); whether the node holds them is unknown, because no link was free "
       "to ask on",
       "wartet auf %d Chunks; ob der Knoten sie hält, ist unbekannt, weil keine Verbindung frei "
       "war, um nachzufragen"},
      {"waiting on %d chunk(s); the node could not be asked whether it holds them: %v",
       "wartet auf %d Chunks; der Knoten konnte nicht gefragt werden, ob er sie hält: %v"},
      {"the node holds all %d chunk(s) they wait on, so this device is not fetching what it is "
       "entitled to",
       "der Knoten hält alle %d Chunks, auf die sie warten, also holt dieses Gerät nicht, was ihm "
       "zusteht"},
      {"the node holds none of the %d chunk(s) they wait on (%x…): whoever wrote the change never "
       "pushed its parent, so no round can end this wait",
       "der Knoten hält keinen der %d Chunks, auf die sie warten (%x…): wer die Änderung schrieb, "
       "hat ihren Vorgänger nie hochgeladen, daher kann keine Runde dieses Warten beenden"},
      {"the node holds %d of the chunk(s) they wait on and not %d (%x…), so part of this wait "
       "cannot end by syncing",
       "der Knoten hält %d der Chunks, auf die sie warten, und %d nicht (%x…), daher kann ein Teil "
       "dieses Wartens nicht durch Synchronisieren enden"},
      {"this device's key is at generation %d and the vault's manifest says the vault is at %d; "
       "until recovery takes it up, this device reads and writes a bucket the others have left",
       "der Schlüssel dieses Geräts ist bei Generation %d, und das Manifest des Tresors sagt, der "
       "Tresor sei bei %d; bis die Wiederherstellung das aufnimmt, liest und schreibt dieses Gerät "
       "einen Bucket, den die anderen verlassen haben"},
      {"%d of this note's changes are not at the node; other devices cannot get them from there",
       "%d der Änderungen dieser Notiz sind nicht beim Knoten; andere Geräte können sie von dort "
       "nicht bekommen"},
      {"the block id ^%s is on more than one block; links to it reach only the first",
       "die Block-ID ^%s steht an mehr als einem Block; Links darauf erreichen nur den ersten"},
      {"links to the block %s in %s, which has no such block; the link still reaches the note",
       "verweist auf den Block %s in %s, der keinen solchen Block hat; der Link erreicht die Notiz "
       "trotzdem"},
      {"links to the heading “%s” in %s, which has no such heading; the link still reaches the "
       "note",
       "verweist auf die Überschrift „%s“ in %s, die keine solche Überschrift hat; der Link "
       "erreicht die Notiz trotzdem"},
      {"the manifest of %s names %s as its founder, and this device was joined under %s — whatever "
       "put the vault here vouched for that key. Changes rooted in the other are not accepted "
       "here; tell whoever invited you before relying on this vault.",
       "das Manifest von %s nennt %s als Gründer, und dieses Gerät wurde unter %s aufgenommen — "
       "was auch immer den Tresor hierher gebracht hat, hat für diesen Schlüssel gebürgt. "
       "Änderungen, die im anderen wurzeln, werden hier nicht angenommen; sagen Sie der Person "
       "Bescheid, die Sie eingeladen hat, bevor Sie sich auf diesen Tresor verlassen."},
      {"the manifest of %s records %s as the founder of the folder shared as %s, and this device "
       "holds that folder under %s. Changes rooted in the other are not accepted here.",
       "das Manifest von %s verzeichnet %s als Gründer des als %s geteilten Ordners, und dieses "
       "Gerät führt diesen Ordner unter %s. Änderungen, die im anderen wurzeln, werden hier nicht "
       "angenommen."},
      {"waits for what is refused here, or is nowhere",
       "wartet auf etwas, das hier abgelehnt wird oder nirgends ist"},
      {"by user %x device %x (%s)", "von Benutzer %x Gerät %x (%s)"},
      {"%d %s", "%d %s"},
      {"the node lists %d record(s) of %s that this device does not accept: %d it refuses, %d it "
       "would hold for good; %s. A device paired from the node gets them and judges them itself.",
       "der Knoten führt %d Einträge von %s, die dieses Gerät nicht annimmt: %d lehnt es ab, %d "
       "würde es dauerhaft zurückhalten; %s. Ein vom Knoten gekoppeltes Gerät erhält sie und "
       "beurteilt sie selbst."},
      {" Repairing rejects them for the whole vault and asks the node to stop serving them; it "
       "keeps their bytes.",
       " Die Reparatur weist sie für den ganzen Tresor zurück und bittet den Knoten, sie nicht "
       "mehr auszuliefern; ihre Bytes behält sie."},
      {" Only an owner's device can take them off the node.",
       " Nur das Gerät eines Eigentümers kann sie vom Knoten nehmen."},
      {"taking records off the node: %v", "Einträge vom Knoten nehmen: %v"},
      {"the vault's membership", "die Mitgliedschaft des Tresors"},
      {"the vault settings", "die Tresoreinstellungen"},
      {"a shared folder's membership", "die Mitgliedschaft eines geteilten Ordners"},
      {"the vault-level record %s", "der Eintrag %s auf Tresorebene"},
      {"records no folder", "verzeichnet keinen Ordner"},
      {"records the folders above it in its name",
       "verzeichnet die Ordner darüber in seinem Namen"},
      {"this note's document %s (%q); a note is placed by a folder id and its name alone",
       "das Dokument dieser Notiz %s (%q); eine Notiz wird durch eine Ordner-ID und allein ihren "
       "Namen platziert"},
      {"the note could not be placed in its folder: %v",
       "die Notiz konnte nicht in ihren Ordner gelegt werden: %v"},
      {"%d removed member(s) carry no cutoff (%s): every device refuses all they wrote, the "
       "history the vault had merged before they left included, and everything built on it.",
       "%d entfernte Mitglieder haben keinen Stichtag (%s): jedes Gerät lehnt alles ab, was sie "
       "geschrieben haben, einschließlich des Verlaufs, den der Tresor vor ihrem Weggang "
       "zusammengeführt hatte, und alles, was darauf aufbaut."},
      {" Repairing records a cutoff at the history this device holds after a sync.",
       " Die Reparatur verzeichnet einen Stichtag bei dem Verlauf, den dieses Gerät nach einer "
       "Synchronisierung hat."},
      {" Only an admitter who may remove them can record one.",
       " Nur ein Aufnehmender, der sie entfernen darf, kann einen verzeichnen."},
      {"no cutoff could be recorded: %v", "es konnte kein Stichtag verzeichnet werden: %v"},
      {"%d device(s) on a build that does not honor the vault's rejections (%s): each may push a "
       "rejected record back. Update Tavry there, or revoke the device if it is gone.",
       "%d Geräte mit einer Version, die die Zurückweisungen des Tresors nicht beachtet (%s): "
       "jedes kann einen zurückgewiesenen Eintrag zurückschieben. Aktualisieren Sie Tavry dort, "
       "oder widerrufen Sie das Gerät, wenn es weg ist."},
      {" Or keep them: this device signs them as its own, and every device accepts them.",
       " Oder behalten Sie sie: dieses Gerät signiert sie als seine eigenen, und jedes Gerät nimmt "
       "sie an."},
      {" Repairing fetches the membership again from the node, judging all of it as it arrives; "
       "this copy is set aside.",
       " Die Reparatur holt die Mitgliedschaft erneut vom Knoten und beurteilt sie ganz, während "
       "sie ankommt; diese Kopie wird beiseitegelegt."},
      {"the membership could not be fetched again: %v",
       "die Mitgliedschaft konnte nicht erneut geholt werden: %v"},
      // The vault check's and repair's newer texts.
      {"%d stored record(s) are not the chunks their keys name; they are left in place, a repair "
       "sets them aside into %s, and the document is read from the rest",
       "%d gespeicherte Einträge sind nicht die Chunks, die ihre Schlüssel nennen; sie bleiben an "
       "ihrem Platz, eine Reparatur legt sie nach %s beiseite, und das Dokument wird aus dem Rest "
       "gelesen"},
      {" Only its signer can make it stand, by making it again.",
       " Nur wer es signiert hat, kann es gültig machen, indem er es erneut erstellt."},
      {" It carries a signature and names no signer, which is not a shape this build writes; look "
       "at it before acting on it.",
       " Es trägt eine Signatur und nennt niemanden, der signiert hat; so schreibt diese Version "
       "es nicht. Sehen Sie es sich an, bevor Sie danach handeln."},
      {"cannot read the document store: %v", "der Dokumentspeicher kann nicht gelesen werden: %v"},
      {"not a Tavry vault: no .tavry directory", "kein Tavry-Tresor: kein Verzeichnis .tavry"},
      {"cannot read the vault keys: %v",
       "die Schlüssel des Tresors können nicht gelesen werden: %v"},
      {"cannot read the vault keys: ", "die Schlüssel des Tresors können nicht gelesen werden: "},
      {"%s was removed, but the vault's key has not rotated yet, so they can still read what is "
       "written next",
       "%s wurde entfernt, aber der Schlüssel des Tresors wurde noch nicht gewechselt; daher kann "
       "diese Person noch lesen, was als Nächstes geschrieben wird"},
      {"repair needs a completed check", "eine Reparatur braucht eine abgeschlossene Prüfung"},
      {"[doctor] the revocation of device %s is signed again, by %s",
       "[doctor] der Widerruf des Geräts %s ist erneut signiert, von %s"},
      {"[doctor] the removal of %s is signed again, by %s",
       "[doctor] die Entfernung von %s ist erneut signiert, von %s"},
      {"[doctor] note %x: its beginning was stored and not read; %d base(s) taken up again, it "
       "reads as %q",
       "[doctor] Notiz %x: ihr Anfang war gespeichert und wurde nicht gelesen; %d Basis(en) wieder "
       "aufgenommen, sie lautet %q"},
      {"[doctor] note %x: %d missing change(s) fetched from the node",
       "[doctor] Notiz %x: %d fehlende Änderungen vom Knoten geholt"},
      {"[doctor] fetching note %x's missing history from the node: %v",
       "[doctor] den fehlenden Verlauf der Notiz %x vom Knoten holen: %v"},
      {"[doctor] note %x: missing changes held nowhere; its history is cut at its current state",
       "[doctor] Notiz %x: fehlende Änderungen liegen nirgends vor; ihr Verlauf wird an ihrem "
       "jetzigen Stand abgeschnitten"},
      {"[doctor] note %x: its saved history had grown heavy; the history is cut at its current "
       "state",
       "[doctor] Notiz %x: ihr gespeicherter Verlauf war zu schwer geworden; der Verlauf wird an "
       "ihrem jetzigen Stand abgeschnitten"},
      {"[doctor] note %x: %d change(s) from behind its cut set aside",
       "[doctor] Notiz %x: %d Änderungen von vor ihrem Schnitt beiseitegelegt"},
      {"[doctor] fetching again after letting copies go: %v",
       "[doctor] erneutes Holen, nachdem Kopien freigegeben wurden: %v"},
      {"[doctor] record %x belonged to no note; it is in the trash as %s",
       "[doctor] Eintrag %x gehörte zu keiner Notiz; er liegt als %s im Papierkorb"},
      {"[doctor] keeping record %x of %x: %v", "[doctor] Eintrag %x von %x behalten: %v"},
      {"[doctor] asked the node to stop listing %d vault-level record(s) this device does not "
       "accept",
       "[doctor] den Knoten gebeten, %d Einträge auf Tresorebene nicht mehr aufzuführen, die "
       "dieses Gerät nicht annimmt"},
      {"[doctor] applying the kept records of %x: %v",
       "[doctor] die behaltenen Einträge von %x anwenden: %v"},
      {"[doctor] kept %d record(s) of %x as this device's own",
       "[doctor] %d Einträge von %x als eigene dieses Geräts behalten"},
      // Texts of the phone build (this desktop program carries them in its catalog).
      {"this phone's keystore", "der Schlüsselspeicher dieses Telefons"},
      {"Unlock Tavry", "Tavry entsperren"},
      {"Your notes on this phone open with your fingerprint, face or screen lock.",
       "Ihre Notizen auf diesem Telefon öffnen sich mit Ihrem Fingerabdruck, Ihrem Gesicht oder "
       "der Bildschirmsperre."},
  };
  // The pointer cannot be null here: if the allocation fails, new throws, the static counts as not
  // initialised, and the next call tries again. Returning a reference avoids copying the whole
  // table on each call, and since it is const, no caller can alter the entries that the others
  // see.
  return *catalog;
}

}  // namespace tavry::i18n
