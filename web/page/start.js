// The page's start: what the program calls, the ways a file is given (drop, button, file input).

// The program's console and its file, for the run it plays.
Module.rurarove = Object.assign({}, consoleCalls, imageCalls);

Module.onRuntimeInitialized = () => {
  page.loaded = true;
  startWhenFree();
};

// A drop that gives no file to patch is told, and changes no run.
const refuse = (text) => {
  tell('bad', text);
  again.hidden = true;
};

// Dragging a file anywhere over the page shows where it goes.
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  page.dragDepth += 1;
  target.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  page.dragDepth = Math.max(0, page.dragDepth - 1);
  if (page.dragDepth === 0) {
    target.classList.remove('dragging');
  }
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  page.dragDepth = 0;
  target.classList.remove('dragging');
  const items = [...(event.dataTransfer ? event.dataTransfer.items : [])]
      .filter((entry) => entry.kind === 'file');
  // All of these must be asked for during the drop itself; a handle lets the file be
  // written in place.
  const dropped = items.map((item) => ({
    entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
    file: item.getAsFile(),
    handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null,
  }));
  const names = dropped.map(({entry, file}) => (file && file.name) || (entry && entry.name));
  const [first] = dropped;
  if (!first || (!first.file && !first.handle)) {
    refuse(Words.refusals.noFile);
  } else if (first.entry && first.entry.isDirectory) {
    refuse(say(Words.refusals.folder, {name: names[0]}));
  } else {
    give({name: names[0] || '', size: first.file ? first.file.size : undefined,
          file: first.file, handle: first.handle});
  }
  names.slice(1).forEach((name) => passOver(name, names[0]));
});

pick.addEventListener('click', () => {
  if (window.showOpenFilePicker) {
    // A cancel says nothing; any other failure of the chooser is told, with the way on.
    window.showOpenFilePicker().then(([handle]) => give({name: handle.name, handle}), (error) => {
      if (!error || error.name !== 'AbortError') {
        refuse(say(Words.refusals.chooser, {pick: Words.shell.pick}));
      }
      if (answering()) {
        answer.focus();
      }
    });
  } else {
    picker.click();
  }
});
// Enter typed as an answer must never open the file chooser in mid-run.
pick.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && answering()) {
    event.preventDefault();
    answer.focus();
  }
});
picker.addEventListener('change', () => {
  if (picker.files.length > 0) {
    give({name: picker.files[0].name, size: picker.files[0].size, file: picker.files[0]});
  }
  // So that choosing the same file again is a change too.
  picker.value = '';
});
picker.addEventListener('cancel', () => answering() && answer.focus());

// The first focus is the page's button, given here rather than by `autofocus`: WebKit applies
// that at a later rendering update, when a run may have begun, and takes the focus from its
// answer field (the keys typed then would go to the button).
if (document.activeElement === null || document.activeElement === document.body) {
  pick.focus();
}
