// The patched copies: a file given without a handle is patched in the page's memory, and its
// copy is offered with a button, saved through the browser's save picker or its downloads, and
// told beside the button what became of it. A file written in place is patched in memory too,
// and its copy offered where the file may not hold a byte written. Each copy stays offered until
// the page goes.

// A saved download needs its object URL only until the browser has read it.
const KeepDownloadUrlMs = 60000;

const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');

// Part of a button's label that wraps only as a whole.
const unbroken = (text) => {
  const part = document.createElement('span');
  part.className = 'unbroken';
  part.textContent = text;
  return part;
};

// A button that saves the patched copy under the file's own name, kept until the page goes,
// and beside it what became of the copy. Its label says what the copy holds, and which copy of
// a name it is. The copy's Blob now holds the bytes: the run lets go of its own. In place, a
// copy only where a read did not show every byte in the file.
const offerCopy = (run) => {
  if (run.copy || !run.bytes || run.written.length === 0 ||
      (run.handle && run.written.every((write) => write.known === 'held'))) {
    return;
  }
  const [zone, act] = run.written.map((write) => write.value);
  const name = run.name;
  const sameName = page.copies.filter((copy) => copy.name === name).length;
  const label = Words.copy.button;
  const button = document.createElement('button');
  button.type = 'button';
  button.append(say(sameName > 0 ? label.nth : label.first, {name, n: sameName + 1}) + ' ');
  if (act === undefined) {
    button.append(unbroken(say(label.zoneOnly, {zone: hex(zone)})));
  } else {
    button.append(unbroken(say(label.zone, {zone: hex(zone)})), ' ' + label.and + ' ',
                  unbroken(say(label.act, {act: hex(act)})));
  }
  const words = document.createElement('span');
  words.setAttribute('role', 'status');
  run.copy = {name, blob: new Blob([run.bytes]), saved: false, button, words};
  run.bytes = null;
  button.addEventListener('click', () => saveCopy(run));
  page.copies.push(run.copy);
  itemOf(run).append(button, words);
};

// Saved with the browser's save picker where there is one (Chromium, served or from disk): the
// page then reads the file back, and the copy counts as saved once the file holds it, under the
// name the person chose. Elsewhere, or where the picker is refused, a download link hands the
// copy to the browser's downloads, which tell the page nothing more: it counts as saved at the
// click (the user's guide says so).
const saveCopy = async (run) => {
  const copy = run.copy;
  let handle = null;
  try {
    // Asked at once, while the click still counts as the person's own action.
    handle = window.showSaveFilePicker
        ? await window.showSaveFilePicker({suggestedName: copy.name}) : null;
  } catch (error) {
    if (error.name === 'AbortError') {
      return; // cancelled: nothing was saved, and nothing changes
    }
  }
  if (handle === null) {
    download(copy);
    copy.saved = true;
    copy.words.textContent = Words.copy.handed;
  } else {
    // A save before this one, if any, still stands.
    const before = copy.saved ? 'saved' : 'unsaved';
    const slots = {name: handle.name, notSaved: Words.copy.notSaved[before],
                   notConfirmed: Words.copy.notConfirmed[before]};
    const kept = await saveThrough(copy, handle);
    copy.saved = copy.saved || kept === 'held';
    copy.words.textContent = say(Words.copy.kept[kept], slots);
  }
  copy.words.scrollIntoView({block: 'nearest'});
  if (page.told === run) {
    tellOutcome(run); // no longer asks for the save
  }
};

// Whether the file saved holds the copy, read back: 'held', 'lost' (it holds something else),
// 'failed' (the browser could not write it) or 'unknown' (it could not be read back). While
// the browser takes long, the words beside the button say what the page waits for.
const saveThrough = async (copy, handle) => {
  const waiting = (what) => () => {
    copy.words.textContent = say(Words.copy.waiting,
                                 {what: say(Words.copy.what[what], {name: handle.name})});
  };
  const settled = () => { copy.words.textContent = ''; };
  if (!await answered(() => writeThrough(handle, copy.blob), waiting('write'), settled)) {
    return 'failed';
  }
  try {
    const read = await answered(async () => (await handle.getFile()).arrayBuffer(),
                                waiting('read back'), settled);
    const saved = new Uint8Array(read);
    const made = new Uint8Array(await copy.blob.arrayBuffer());
    return saved.length === made.length && saved.every((value, i) => value === made[i])
        ? 'held' : 'lost';
  } catch (error) {
    return 'unknown';
  }
};

const download = (copy) => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(copy.blob);
  link.download = copy.name;
  link.click();
  // Revoked only once the browser has surely begun the download: at the click itself it
  // could cancel it.
  setTimeout(() => URL.revokeObjectURL(link.href), KeepDownloadUrlMs);
};
