// Stands in for the save picker's dialog (showSaveFilePicker, Chromium's alone), which a browser
// under a driver does not show. The person's choice, `how`: "completed" (the name suggested is
// kept and the file written), "cancelled", "failing" (the file cannot be written: its writable's
// close() fails), "held" (close() ends only once the test calls window.finishSave()), or
// "refused" (the browser refuses the picker itself, as a policy may). The file is one of the
// origin's private files where the page has them (served), in a folder of its own, made anew
// for each save, else it is kept in memory (a page from disk has none); once close() has
// written it, it is in window.savedFiles[name], and the handle's getFile() reads it back. Each
// use of the picker is counted in window.savePicks; each call of the handle goes wrong where
// faults.js says.
(how) => {
  window.savedFiles = {};
  window.savePicks = 0;
  const call = (named, made, keepNothing) => (window.fault ? fault(named, made, keepNothing)
                                                           : made());
  window.showSaveFilePicker = async ({suggestedName: name}) => {
    savePicks += 1;
    if (how === 'cancelled' || how === 'refused') {
      throw how === 'cancelled' ? new DOMException('The user aborted a request.', 'AbortError')
                                : new DOMException('Not allowed here.', 'SecurityError');
    }
    const real = await navigator.storage.getDirectory()
        .then((folder) => folder.getDirectoryHandle('saved', {create: true}))
        .then(async (folder) => {
          await folder.removeEntry(name).catch(() => {});
          return folder.getFileHandle(name, {create: true});
        }, () => null);
    let kept = new Blob([]);
    return {kind: 'file', name,
      createWritable: () => call('createWritable', async () => {
        const writable = real && await real.createWritable();
        const parts = [];
        return {
          write: (data) => call('write', async () => (writable ? writable.write(data)
                                                              : parts.push(data)),
                                () => undefined),
          close: () => call('close', async () => {
            if (how === 'held') {
              await new Promise((resolve) => { window.finishSave = resolve; });
            }
            if (how === 'failing') {
              throw new DOMException('The disk is full.', 'QuotaExceededError');
            }
            if (writable) {
              await writable.close();
            }
            kept = writable ? await real.getFile() : new Blob(parts);
            savedFiles[name] = kept;
          }, () => writable && writable.abort()),
          abort: async () => writable && writable.abort(),
        };
      }),
      getFile: () => call('getFile', async () => {
        const got = real ? await real.getFile() : kept;
        return {arrayBuffer: () => call('read', () => got.arrayBuffer())};
      }),
    };
  };
}
