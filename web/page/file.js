// The file given: its reading, write permission, the image operations the program calls, the
// record of what became of each byte written in place, and the browser's file calls, with the
// write through a file handle that the copies' saves use too.

const ReadWrite = {mode: 'readwrite'};

// How long a call of the browser's file API may take before the page says that it waits for
// the browser: longer than a slow disk or a busy browser takes, short enough that a person
// still looks at the page.
const AnswerLimitMs = 6000;

// A call of the browser's, call(): should it not have settled within AnswerLimitMs, late() tells
// what the page waits for, and settled() takes that back once it settles. Nothing is ever given
// up on: a write the page aborted could leave a file between its two bytes.
const answered = async (call, late, settled) => {
  let long = false;
  const timer = setTimeout(() => {
    long = true;
    late();
  }, AnswerLimitMs);
  try {
    return await call();
  } finally {
    clearTimeout(timer);
    if (long) {
      settled();
    }
  }
};

// A call of the browser's for the run, told on the status line while it takes long: `what` the
// browser is to do (see waitingFor).
const asked = (run, what, call) =>
  answered(call, () => waitingFor(run, what), () => waited(run));

// The bytes [at, at + size) of the file as it is now, through the run's handle.
const readFile = (run, at, size) => asked(run, run.written.some(unconfirmed) ? 'read back' : 'read',
                                          async () => {
  const file = await run.handle.getFile();
  return new Uint8Array(await file.slice(at, at + size).arrayBuffer());
});

// The record of each byte the program wrote, or tried to write, in place: `known` says what the
// page knows of it, and only a read of the file makes it 'held' or 'lost'. What the console
// says of a byte (through what the page answers the program), the status line and the copy
// offered all come from it.
//   'writing'  its write has not ended yet
//   'failed'   the browser refused its write: nothing of it reached the file, which the browser
//              changes only once a write has ended well
//   'sent'     written, and not read back yet; if it never is, its outcome is not known
//   'held'     the last read of the file shows it there
//   'lost'     a read shows that the file does not hold it
//   'unseen'   it was read back, but the file could not be read again at the end
const unconfirmed = (write) => write.known === 'sent';

// What a read of the file's bytes [at, at + size) shows of the bytes written there. A byte whose
// read-back failed stays not known: the program then tells it as not written and reads no more,
// and the last look leaves it be, so nothing contradicts the console.
const judge = (run, at, size, bytes) => {
  for (const write of run.written) {
    if ((write.known === 'sent' || write.known === 'held') && write.at >= at &&
        write.at < at + size) {
      write.known = bytes[write.at - at] === write.value ? 'held' : 'lost';
    }
  }
};

// The file's bytes for a copy, or its handle to write it in place; a problem in words.
const read = async (run) => {
  try {
    // A folder never gets here: the drop refuses it, and the picker gives only files.
    let handle = await asked(run, 'hand over', () => Promise.resolve(run.handle))
        .catch(() => null);
    if (handle && !('createWritable' in handle)) {
      handle = null;
    }
    // Where editing it was refused, dropping the file again patches a copy to save.
    if (handle && run.file && await permission(run, handle) === 'denied') {
      handle = null;
    }
    run.handle = handle;
    const file = handle ? await asked(run, 'read', () => handle.getFile()) : run.file;
    run.name = file.name;
    run.size = file.size;
    // Written in place, the file is read where the dialogue reads it; else it is copied,
    // unless a newer file was given meanwhile.
    if (!handle && run.state === 'reading') {
      run.bytes = new Uint8Array(await asked(run, 'read', () => file.arrayBuffer()));
    }
    // Not needed again; a File made in memory (by another page, say) holds all its bytes.
    run.file = null;
    return null;
  } catch (error) {
    return say(Words.unreadable, {name: run.name});
  }
};

// The browser's answer for write access, or 'unanswered' when the look-up failed: the page
// then does not know whether it may edit the file, which is no refusal.
const permission = async (run, handle) => {
  try {
    return handle.queryPermission
        ? await asked(run, 'permit', () => handle.queryPermission(ReadWrite)) : 'granted';
  } catch (error) {
    return 'unanswered';
  }
};

// The browser's own prompt, which shows only on the user's own action: while it is open, the
// status line says what it asks and what each answer does; the answer clears the line. It waits
// for the person, so it has no time limit.
const request = (run) => {
  if (navigator.userActivation.isActive) {
    tell(null, say(Words.permission.asks, {name: run.name}));
    status.scrollIntoView({block: 'nearest'});
  }
  return run.handle.requestPermission(ReadWrite);
};

// Asked before the dialogue, while the picker's return still counts as the user's action, so
// that opening the file later only looks at the answer and the user is asked once.
const askPermission = async (run) => {
  let answered = await permission(run, run.handle);
  if (run.state !== 'asking') {
    return;
  }
  if (answered !== 'granted' && run.handle.requestPermission) {
    try {
      answered = await request(run);
    } catch (error) {
      // Browsers ask only on the user's own action: a button of the page lets the user act.
      if (run.state === 'asking') {
        const button = say(Words.permission.button, {name: run.name});
        allow.textContent = button;
        allow.hidden = false;
        tell('partial', say(Words.permission.press, {name: run.name, button}));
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
  // A request that fails is no refusal: the person may not have been asked at all.
  request(run).catch(() => 'unanswered').then((answered) => {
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
  // that a newer file has ended. In place, the page also keeps a copy of the file as the
  // dialogue begins, to offer should the file not take the bytes.
  async openImage() {
    const run = page.playing;
    if (run.handle) {
      const now = await permission(run, run.handle);
      // Nobody answered a request that failed: the browser's 'prompt' since says no more.
      run.permission = now === 'prompt' && run.permission === 'unanswered' ? run.permission : now;
    }
    if (run.state === 'dialogue' && run.handle && run.permission === 'granted') {
      try {
        const file = await asked(run, 'read', () => run.handle.getFile());
        run.bytes = new Uint8Array(await asked(run, 'read', () => file.arrayBuffer()));
      } catch (error) {
        run.bytes = null; // then no copy can be offered; the file itself is read as before
      }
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
      return (await asked(run, 'read', () => run.handle.getFile())).size;
    } catch (error) {
      return -1;
    }
  },

  // With a handle, from the file as it is now, which another program may have changed; each
  // read also shows what the file holds of the bytes written.
  async readImage(at, buffer, size) {
    const run = page.playing;
    let bytes = run.bytes;
    if (run.handle) {
      try {
        bytes = await readFile(run, at, size);
      } catch (error) {
        return -1;
      }
      judge(run, at, size, bytes);
      at = 0;
    }
    bytes = bytes.subarray(Math.min(at, bytes.length), Math.min(at + size, bytes.length));
    HEAPU8.set(bytes, buffer);
    return bytes.length;
  },

  async writeImage(at, data) {
    const run = page.playing;
    const writes = [...data].map((value, i) => ({at: at + i, value, known: 'writing'}));
    run.written.push(...writes);
    // The copy: the one given without a handle, or the one kept in case the file does not
    // take the bytes. Past the end, the gap is filled with zero bytes, as on a disk.
    if (run.bytes) {
      if (at + data.length > run.bytes.length) {
        const longer = new Uint8Array(at + data.length);
        longer.set(run.bytes);
        run.bytes = longer;
      }
      run.bytes.set(data, at);
    }
    let known = 'held';
    if (run.handle) {
      // Each write is a change of its own (Chromium writes a copy beside the file and renames
      // it over); a page can sync nothing. Only a read shows that the byte is in the file.
      const change = {type: 'write', position: at, data};
      known = await asked(run, 'write', () => writeThrough(run.handle, change,
                                                           {keepExistingData: true}))
          ? 'sent' : 'failed';
    }
    writes.forEach((write) => { write.known = known; });
    return known === 'failed' ? -1 : data.length;
  },

  // Only the program's own close of the image: the file is done, and its outcome is known.
  async closeImage() {
    const run = page.playing;
    if (run.handle) {
      await lastLook(run);
    }
    step(run, 'closed');
    return 0;
  },
};

// A file written in place may have been replaced since a byte went in (a page cannot hold a
// file against that), so the outcome claims only what the file holds as it is closed: the bytes
// read back before the person's last answer are read once more. Those the program read back
// with the act ID, just now, need no second look.
const lastLook = async (run) => {
  const act = run.written[1];
  if (act && act.known === 'held') {
    return;
  }
  for (const write of run.written.filter((written) => written.known === 'held')) {
    try {
      judge(run, write.at, 1, await readFile(run, write.at, 1));
    } catch (error) {
      write.known = 'unseen';
    }
  }
};
