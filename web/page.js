// The page around the dialogue: the drop target, the console box that the dialogue prints into
// and reads typed lines from, the files the user gives (dropped or chosen), the image operations
// that the program's file stream calls, the outcome told in words and the patched copies to
// save. Each file given is a run, whose whole life is the sequence of states in `Next`.
// Runs before the program.
(() => {
  'use strict';

  const byId = (id) => document.getElementById(id);
  const target = byId('target');
  const pick = byId('pick');
  const picker = byId('picker');
  const given = byId('given');
  const box = byId('console');
  const hint = byId('hint');
  const screen = byId('screen');
  const answer = byId('answer');
  const status = byId('status');
  const allow = byId('allow');
  const files = byId('files');
  const again = byId('again');

  // A saved download needs its object URL only until the browser has read it.
  const KeepDownloadUrlMs = 60000;
  const ReadWrite = {mode: 'readwrite'};

  // A run's life, from the file given to the end of its dialogue. `step` is the only change of a
  // run's state, and only along these transitions, each named by what happened:
  // {from: to}. A late event that no longer applies (a read that ends after a newer file was
  // given, for instance) changes nothing.
  //
  //   idle → reading → asking → ready → dialogue → closed → ended
  //   reading → ended                       the file could not be read
  //   reading, asking, ready → passed       a newer file was given before the dialogue began
  //   dialogue, closed → ending → ended     a newer file ends the dialogue, as input that ends
  const Next = {
    given: {idle: 'reading'},
    read: {reading: 'asking'},
    unreadable: {reading: 'ended'},
    answered: {asking: 'ready'}, // write permission answered; a copy needs none
    start: {ready: 'dialogue'}, // the program is free and runs the dialogue on the file
    closed: {dialogue: 'closed'}, // the program closed the file, or could not open it
    newer: {reading: 'passed', asking: 'passed', ready: 'passed', dialogue: 'ending',
            closed: 'ending'},
    exited: {dialogue: 'ended', closed: 'ended', ending: 'ended'},
  };
  // The states in which the newest run takes typed lines.
  const Answering = ['reading', 'asking', 'ready', 'dialogue', 'closed'];

  // The newest run owns the console box, the answer field and the status line; the program
  // plays one run at a time; every patched copy offered stays until the page goes.
  const page = {newest: null, playing: null, loaded: false, copies: []};
  let outputCount = 0;

  function step(run, event, detail) {
    const from = run.state;
    const to = Next[event][from];
    if (to === undefined) {
      return;
    }
    run.state = to;
    On[event](run, from, detail);
  }

  // What each transition does to the page.
  const On = {
    given(run) {
      const older = page.newest;
      page.newest = run;
      if (older !== null) {
        step(older, 'newer');
      }
      clearConsole();
      hint.hidden = true;
      describe(run);
      tell(null, '');
      allow.hidden = true;
      again.hidden = true;
      // Lines typed from now on are this run's answers, whenever its dialogue starts.
      answer.value = '';
      answer.disabled = false;
      answer.focus();
      read(run).then((problem) => step(run, problem ? 'unreadable' : 'read', problem));
    },

    read(run) {
      describe(run);
      if (run.handle) {
        askPermission(run);
      } else {
        step(run, 'answered');
      }
    },

    unreadable(run, from, problem) {
      given.hidden = true;
      tell('bad', problem);
      finish(null);
    },

    answered() {
      allow.hidden = true;
      tell(null, '');
      startWhenFree();
    },

    start(run) {
      page.playing = run;
      run.decoder = new TextDecoder();
      // A program that stopped short still ends its run.
      Promise.resolve(Module.ccall('rurarove_run', null, ['string'], [run.name], {async: true}))
          .catch(() => {})
          .then(() => step(run, 'exited'));
    },

    closed(run) {
      tellOutcome(run);
      offerCopy(run);
      outcomeInView(run);
    },

    newer(run) {
      if (run.state === 'passed') {
        note(run, run.name + ' was not used: a newer file was given before its dialogue began.');
      } else if (run.wake) {
        run.wake(); // its input ends
      }
    },

    exited(run, from) {
      page.playing = null;
      if (from === 'ending') {
        // Its status line now belongs to the newer run: its own item keeps its outcome.
        offerCopy(run);
        note(run, summary(run));
      } else {
        if (from === 'dialogue') {
          On.closed(run); // it stopped short of closing the file: its outcome is told now
        }
        finish(run.copy ? run.copy.button : null);
      }
      startWhenFree();
    },
  };

  function startWhenFree() {
    const run = page.newest;
    if (page.loaded && page.playing === null && run !== null && run.state === 'ready') {
      step(run, 'start');
    }
  }

  function give(source) {
    const run = {
      state: 'idle', name: source.name, size: source.size, file: source.file || null,
      handle: source.handle || null, // or a promise of one, from a drop
      bytes: null, // the copy, when the file is not written in place
      permission: null, // the answer to the request for write access, in place
      typed: [], // whole typed lines the dialogue has not read yet, as UTF-8, oldest first
      echoed: false, // whether the first of them is shown (it shows when it is read)
      wake: null, // wakes the dialogue waiting for a line
      decoder: null,
      written: [], // the bytes written, in order: the zone ID, then the act ID
      copy: null, // the patched copy offered: {name, saved, button}
      item: null, // its entry in the list of files
    };
    step(run, 'given');
  }

  // The file's bytes for a copy, or its handle to write it in place; a problem in words.
  async function read(run) {
    try {
      let handle = await Promise.resolve(run.handle).catch(() => null);
      if (handle && handle.kind === 'directory') {
        return handle.name + ' is a folder. Drop the ROM file itself.';
      }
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
      return null;
    } catch (error) {
      return run.name + ' could not be read (it may be too large, or gone). ' +
             'Give the page another file.';
    }
  }

  async function permission(handle) {
    try {
      return handle.queryPermission ? await handle.queryPermission(ReadWrite) : 'granted';
    } catch (error) {
      return 'denied';
    }
  }

  // Asked before the dialogue, while the picker's return still counts as the user's action, so
  // that opening the file later only looks at the answer and the user is asked once.
  async function askPermission(run) {
    let answered = await permission(run.handle);
    if (run.state !== 'asking') {
      return;
    }
    if (answered !== 'granted' && run.handle.requestPermission) {
      try {
        answered = await run.handle.requestPermission(ReadWrite);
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
  }

  allow.addEventListener('click', () => {
    const run = page.newest;
    if (run === null || run.state !== 'asking') {
      return;
    }
    allow.hidden = true;
    answer.focus();
    run.handle.requestPermission(ReadWrite).catch(() => 'denied').then((answered) => {
      run.permission = answered;
      step(run, 'answered');
    });
  });

  function clearConsole() {
    screen.replaceChildren();
    box.removeAttribute('tabindex');
    answer.removeAttribute('aria-labelledby');
  }

  function show(text, className) {
    const span = document.createElement('span');
    span.id = 'out' + (++outputCount);
    if (className) {
      span.className = className;
    }
    span.textContent = text;
    screen.appendChild(span);
    // The box keeps its height and shows its latest line; the answer field stays in view, until
    // the file is done and its outcome matters more.
    box.scrollTop = box.scrollHeight;
    if (!answer.disabled) {
      answer.scrollIntoView({block: 'nearest'});
    }
    if (page.newest.state === 'closed') {
      outcomeInView(page.newest);
    }
    return span;
  }

  // The outcome and the copy's button, scrolled into view as soon as they are there: while the end
  // prompt waits, the focus is still on the answer field above them, and on a phone's screen
  // they would be below its edge.
  function outcomeInView(run) {
    status.scrollIntoView({block: 'nearest'});
    if (run.copy) {
      run.copy.button.scrollIntoView({block: 'nearest'});
    }
  }

  // The outcome in words, with a mark that is not colour alone.
  function tell(kind, text) {
    const marks = {good: '✓', partial: '⚠', bad: '✗'};
    status.className = kind || '';
    status.replaceChildren();
    if (kind) {
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.setAttribute('aria-hidden', 'true');
      mark.textContent = marks[kind];
      status.append(mark);
    }
    status.append(text);
  }

  function describe(run) {
    given.textContent = run.name +
        (run.size === undefined ? '' : ' · ' + run.size.toLocaleString('en') + ' bytes');
    given.hidden = false;
  }

  // What happened to the file, from the writes that reached it: the zone ID is always the
  // first byte written, the act ID the second.
  function tellOutcome(run) {
    const name = run.name;
    const count = run.written.length;
    if (run.handle) {
      if (count >= 2) {
        tell('good', 'Done: the zone ID and the act ID are written into ' + name + '.');
      } else if (count === 1) {
        tell('partial', 'Only the zone ID was written into ' + name +
                        '; the act ID was not. The console above says why.');
      } else if (run.permission !== 'granted') {
        tell('bad', 'Nothing was written to ' + name + ': editing it was not allowed. To patch ' +
                    'it, choose it again and allow editing, or drop it onto the page to patch ' +
                    'a copy to save.');
      } else {
        tell('bad', 'Nothing was written to ' + name + '. The console above says why.');
      }
    } else if (count >= 2) {
      tell('good', 'Done: the zone ID and the act ID are written into a copy of ' + name +
                   '. Save the patched copy below.');
    } else if (count === 1) {
      tell('partial', 'Only the zone ID was written into a copy of ' + name +
                      '; the act ID was not. The console above says why. The copy below ' +
                      'holds the zone ID only.');
    } else {
      tell('bad', 'Nothing was written to ' + name + '. The console above says why.');
    }
  }

  // The outcome of a run that a newer file ended, for its item in the list.
  function summary(run) {
    const into = run.handle ? '' : ' into a copy';
    const count = run.written.length;
    return run.name + ', ended by a newer file: ' +
           (count >= 2 ? 'the zone ID and the act ID were written' + into
                       : count === 1 ? 'only the zone ID was written' + into + ', not the act ID'
                                     : 'nothing was written') + '.';
  }

  // The run's dialogue is over: the answer field goes, and the focus goes on. A box that
  // scrolls is then reached by the keyboard itself.
  function finish(button) {
    answer.disabled = true;
    answer.value = '';
    if (box.scrollHeight > box.clientHeight) {
      box.tabIndex = 0;
    }
    again.hidden = false;
    (button || again).focus();
  }

  function itemOf(run) {
    if (run.item === null) {
      run.item = document.createElement('li');
      files.append(run.item);
    }
    return run.item;
  }

  function note(run, text) {
    const words = document.createElement('span');
    words.textContent = text;
    itemOf(run).prepend(words);
  }

  const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');

  // A button that saves the patched copy under the file's own name, kept until the page goes.
  // Its label says what the copy holds, and which copy of a name it is.
  function offerCopy(run) {
    if (run.handle || run.copy || run.written.length === 0) {
      return;
    }
    const [zone, act] = run.written;
    const sameName = page.copies.filter((copy) => copy.name === run.name).length;
    const blob = new Blob([run.bytes]);
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Save ' + run.name + (sameName > 0 ? ', copy ' + (sameName + 1) : '') +
        (act === undefined ? ' (zone ID ' + hex(zone) + ' only)'
                           : ' (zone ID ' + hex(zone) + ' and act ID ' + hex(act) + ')');
    const copy = {name: run.name, saved: false, button};
    button.addEventListener('click', () => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = copy.name;
      link.click();
      copy.saved = true;
      // Revoked only once the browser has surely begun the download: at the click itself it
      // could cancel it.
      setTimeout(() => URL.revokeObjectURL(link.href), KeepDownloadUrlMs);
    });
    run.copy = copy;
    page.copies.push(copy);
    itemOf(run).append(button);
  }

  // A file dropped beside another is named, never silently dropped.
  function passOver(name, first) {
    const item = document.createElement('li');
    item.textContent = name + ' was not used: files are patched one at a time, and ' + first +
                       ' was dropped with it.';
    files.append(item);
  }

  // Leaving the page would lose a copy not saved yet, or stop a file between its two bytes.
  window.addEventListener('beforeunload', (event) => {
    const run = page.playing;
    const midPatch = run !== null && run.written.length > 0 &&
                     (run.state === 'dialogue' || run.state === 'ending');
    if (midPatch || page.copies.some((copy) => !copy.saved)) {
      event.preventDefault();
      event.returnValue = true; // for browsers that ask only when it is set
    }
  });

  function send(line) {
    if (!answering()) {
      return;
    }
    const run = page.newest;
    run.typed.push(new TextEncoder().encode(line + '\n'));
    if (run.wake) {
      run.wake();
    }
  }

  // The program's console and its file, for the run it plays.
  Module.rurarove = {
    async readInput(buffer, size) {
      const run = page.playing;
      while (run.typed.length === 0 && run.state !== 'ending') {
        await new Promise((resolve) => { run.wake = resolve; });
        run.wake = null;
      }
      if (run.state === 'ending') {
        return 0;
      }
      // Shown where a terminal shows it: after the prompt that reads it.
      if (!run.echoed) {
        show(new TextDecoder().decode(run.typed[0]), 'typed');
        run.echoed = true;
      }
      const line = run.typed[0];
      const count = Math.min(size, line.length);
      HEAPU8.set(line.subarray(0, count), buffer);
      run.typed[0] = line.subarray(count);
      if (run.typed[0].length === 0) {
        run.typed.shift();
        run.echoed = false;
      }
      return count;
    },

    showOutput(bytes) {
      const run = page.playing;
      const text = run.decoder.decode(bytes, {stream: true});
      if (run === page.newest) {
        // The answer field is labelled by the prompt it answers: the latest text shown.
        answer.setAttribute('aria-labelledby', show(text).id);
      }
      return bytes.length;
    },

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
        // Each write is its own committed change of the file, as a synced write on a disk.
        let writable = null;
        try {
          writable = await run.handle.createWritable({keepExistingData: true});
          await writable.write({type: 'write', position: at, data});
          await writable.close();
        } catch (error) {
          if (writable) {
            writable.abort().catch(() => {});
          }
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
      run.written.push(...data);
      return data.length;
    },

    // Only the program's own close of the image: the file is done, and its outcome is known.
    closeImage() {
      step(page.playing, 'closed');
      return 0;
    },
  };

  function startOver() {
    clearConsole();
    hint.hidden = false;
    given.hidden = true;
    tell(null, '');
    again.hidden = true;
    pick.focus();
  }

  function answering() {
    return page.newest !== null && Answering.includes(page.newest.state);
  }

  answer.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) {
      return;
    }
    event.preventDefault();
    const line = answer.value;
    answer.value = '';
    send(line);
  });
  // Pasted lines are typed lines: each goes to the dialogue in turn, the last part stays.
  answer.addEventListener('paste', (event) => {
    const text = event.clipboardData ? event.clipboardData.getData('text') : '';
    if (!/[\r\n]/.test(text)) {
      return;
    }
    event.preventDefault();
    const lines = (answer.value.slice(0, answer.selectionStart) + text).split(/\r\n|\r|\n/);
    const rest = answer.value.slice(answer.selectionEnd);
    answer.value = lines.pop() + rest;
    lines.forEach(send);
  });
  box.addEventListener('click', () => {
    if (!answer.disabled) {
      answer.focus();
    }
  });
  again.addEventListener('click', startOver);

  // Dragging a file anywhere over the page shows where it goes.
  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    dragDepth += 1;
    target.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) {
      target.classList.remove('dragging');
    }
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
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
      refuse('No file was dropped. Drop the ROM file here, or choose it.');
    } else if (first.entry && first.entry.isDirectory) {
      refuse(names[0] + ' is a folder. Drop the ROM file itself.');
    } else {
      give({name: names[0] || '', size: first.file ? first.file.size : undefined,
            file: first.file, handle: first.handle});
    }
    names.slice(1).forEach((name) => passOver(name, names[0]));
  });

  function refuse(text) {
    tell('bad', text);
    again.hidden = true;
  }

  pick.addEventListener('click', () => {
    if (window.showOpenFilePicker) {
      window.showOpenFilePicker().then(([handle]) => give({name: handle.name, handle}),
                                       () => answering() && answer.focus());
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

  Module.onRuntimeInitialized = () => {
    page.loaded = true;
    startWhenFree();
  };

  // The WebAssembly is embedded in this page as a data: URL, which Emscripten would first try
  // to fetch; the page's policy refuses every fetch, so it is decoded directly instead.
  Module.instantiateWasm = (imports, receive) => {
    WebAssembly.instantiate(getBinary(wasmBinaryFile), imports)
        .then((result) => receive(result.instance, result.module));
    return {};
  };
})();
