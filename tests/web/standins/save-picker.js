// Stands in for the save picker's dialog (showSaveFilePicker, Chromium's alone), which a browser
// under a driver does not show. The person's choice, `how`: "completed" (the name suggested is
// kept and the file written), "cancelled", "failing" (the file cannot be written: its writable's
// close() fails), "held" (close() ends only once the test calls window.finishSave()), or
// "refused" (the browser refuses the picker itself, as a policy may). The file is one of the
// origin's private files where the page has them (served), in a folder of its own, else it is
// kept in memory (a page from disk has none); once close() has written it, it is in
// window.savedFiles[name]. Each use of the picker is counted in window.savePicks.
(how) => {
  window.savedFiles = {};
  window.savePicks = 0;
  window.showSaveFilePicker = async ({suggestedName: name}) => {
    savePicks += 1;
    if (how === 'cancelled' || how === 'refused') {
      throw how === 'cancelled' ? new DOMException('The user aborted a request.', 'AbortError')
                                : new DOMException('Not allowed here.', 'SecurityError');
    }
    const real = await navigator.storage.getDirectory()
        .then((folder) => folder.getDirectoryHandle('saved', {create: true}))
        .then((folder) => folder.getFileHandle(name, {create: true}), () => null);
    return {kind: 'file', name, createWritable: async () => {
      const writable = real && await real.createWritable();
      const parts = [];
      return {
        write: async (data) => (writable ? writable.write(data) : parts.push(data)),
        close: async () => {
          if (how === 'held') {
            await new Promise((resolve) => { window.finishSave = resolve; });
          }
          if (how === 'failing') {
            throw new DOMException('The disk is full.', 'QuotaExceededError');
          }
          if (writable) {
            await writable.close();
          }
          savedFiles[name] = writable ? await real.getFile() : new Blob(parts);
        },
        abort: async () => writable && writable.abort(),
      };
    }};
  };
}
