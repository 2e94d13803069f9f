// The file given: its reading, write permission, the image operations the program calls, and
// the write through a file handle that the copies' saves use too.

const ReadWrite = {mode: 'readwrite'};

// The file's bytes for a copy, or its handle to write it in place; a problem in words.
const read = async (run) => {
  try {
    // A folder never gets here: the drop refuses it, and the picker gives only files.
    let handle = await Promise.resolve(run.handle).catch(() => null);
    if (handle && !('createWritable' in handle)) {
      handle = null;
    }
    // Where editing it was refused, dropping the file again patches a copy to save.
    if (handle && run.file && await permission(handle) === 'denied') {
      handle = null;
    }
    run.handle = handle;
    const file = handle ? await handle.getFile() : run.file;
    run.name = file.name;
    run.size = file.size;
    // Written in place, the file is read where the dialogue reads it; else it is copied,
    // unless a newer file was given meanwhile.
    if (!handle && run.state === 'reading') {
      run.bytes = new Uint8Array(await file.arrayBuffer());
    }
    // Not needed again; a File made in memory (by another page, say) holds all its bytes.
    run.file = null;
    return null;
  } catch (error) {
    return run.name + ' could not be read (it may be too large, or gone). ' +
           'Give the page another file.';
  }
};

const permission = async (handle) => {
  try {
    return handle.queryPermission ? await handle.queryPermission(ReadWrite) : 'granted';
  } catch (error) {
    return 'denied';
  }
};

// The browser's own prompt, which shows only on the user's own action: while it is open, the
// status line says what it asks and what each answer does; the answer clears the line.
const request = (run) => {
  if (navigator.userActivation.isActive) {
    tell(null, 'The browser asks whether this page may edit ' + run.name + '. If you allow ' +
               'it, the zone ID and the act ID are written into ' + run.name + ' itself; if ' +
               'you refuse, nothing is written, and ' + run.name + ' dropped onto the page ' +
               'afterwards is patched as a copy to save.');
    status.scrollIntoView({block: 'nearest'});
  }
  return run.handle.requestPermission(ReadWrite);
};

// Asked before the dialogue, while the picker's return still counts as the user's action, so
// that opening the file later only looks at the answer and the user is asked once.
const askPermission = async (run) => {
  let answered = await permission(run.handle);
  if (run.state !== 'asking') {
    return;
  }
  if (answered !== 'granted' && run.handle.requestPermission) {
    try {
      answered = await request(run);
    } catch (error) {
      // Browsers ask only on the user's own action: a button of the page lets the user act.
      if (run.state === 'asking') {
        allow.textContent = 'Allow editing ' + run.name;
        allow.hidden = false;
        tell('partial', 'The page may edit ' + run.name + ' only once you allow it: press ' +
                        '"Allow editing ' + run.name + '".');
      }
      return;
    }
  }
  run.permission = answered;
  step(run, 'answered');
};

allow.addEventListener('click', () => {
  const run = page.newest;
  if (run === null || run.state !== 'asking') {
    return;
  }
  allow.hidden = true;
  answer.focus();
  request(run).catch(() => 'denied').then((answered) => {
    run.permission = answered;
    step(run, 'answered');
  });
});

// Whether data is in the file: a writable's close() resolves once the browser has put it there.
// A write that fails is aborted, so that the browser drops what it had taken of it.
const writeThrough = async (handle, data, options) => {
  let writable = null;
  try {
    writable = await handle.createWritable(options);
    await writable.write(data);
    await writable.close();
    return true;
  } catch (error) {
    if (writable) {
      writable.abort().catch(() => {});
    }
    return false;
  }
};

// The program's file, for the run it plays.
const imageCalls = {
  // As on a disk, a file that may not be written cannot be opened; nor is the file of a run
  // that a newer file has ended.
  async openImage() {
    const run = page.playing;
    if (run.handle) {
      run.permission = await permission(run.handle);
    }
    if (run.state === 'dialogue' && (!run.handle || run.permission === 'granted')) {
      return 1;
    }
    step(run, 'closed');
    return 0;
  },

  // The file's size now, before a write: -1 when it cannot be read.
  async imageSize() {
    const run = page.playing;
    if (!run.handle) {
      return run.bytes.length;
    }
    try {
      return (await run.handle.getFile()).size;
    } catch (error) {
      return -1;
    }
  },

  // With a handle, from the file as it is now, which another program may have changed.
  async readImage(at, buffer, size) {
    const run = page.playing;
    let bytes = run.bytes;
    if (run.handle) {
      try {
        const file = await run.handle.getFile();
        bytes = new Uint8Array(await file.slice(at, at + size).arrayBuffer());
        at = 0;
      } catch (error) {
        return -1;
      }
    }
    bytes = bytes.subarray(Math.min(at, bytes.length), Math.min(at + size, bytes.length));
    HEAPU8.set(bytes, buffer);
    return bytes.length;
  },

  async writeImage(at, data) {
    const run = page.playing;
    if (run.handle) {
      // Each write is a change of its own (Chromium writes a copy beside the file and renames
      // it over); a page can sync nothing.
      const change = {type: 'write', position: at, data};
      if (!await writeThrough(run.handle, change, {keepExistingData: true})) {
        return -1;
      }
    } else {
      // Past the end, the gap is filled with zero bytes, as on a disk.
      if (at + data.length > run.bytes.length) {
        const longer = new Uint8Array(at + data.length);
        longer.set(run.bytes);
        run.bytes = longer;
      }
      run.bytes.set(data, at);
    }
    data.forEach((value, i) => run.written.push({at: at + i, value}));
    return data.length;
  },

  // Only the program's own close of the image: the file is done, and its outcome is known. A
  // file written in place may have been replaced since a byte went in (a page cannot hold a
  // file against that), so the outcome claims only what the file holds now.
  async closeImage() {
    const run = page.playing;
    if (run.handle) {
      run.written = await stillHeld(run);
    }
    step(run, 'closed');
    return 0;
  },
};

// The bytes written that the file holds now, in order, up to the first it no longer holds.
const stillHeld = async (run) => {
  try {
    const file = await run.handle.getFile();
    const held = [];
    for (const write of run.written) {
      const [now] = new Uint8Array(await file.slice(write.at, write.at + 1).arrayBuffer());
      if (now !== write.value) {
        break;
      }
      held.push(write);
    }
    return held;
  } catch (error) {
    return [];
  }
};
