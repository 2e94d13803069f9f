// The page around the dialogue: the drop target, the console box the dialogue prints into and
// reads typed lines from, the file the user gives (dropped or picked), the image operations
// that the program's file stream calls, and the outcome told in words. Runs before the program.
(() => {
  'use strict';

  const target = document.getElementById('target');
  const pick = document.getElementById('pick');
  const picker = document.getElementById('picker');
  const given = document.getElementById('given');
  const screen = document.getElementById('screen');
  const answer = document.getElementById('answer');
  const status = document.getElementById('status');
  const saves = document.getElementById('saves');
  const again = document.getElementById('again');

  // A saved download needs its object URL only until the browser has read it.
  const KeepDownloadUrlMs = 60000;

  // Whole typed lines the dialogue has not read yet, as UTF-8 bytes, oldest first; `echoed`
  // says whether the first one is on screen already (it shows when the dialogue reads it).
  let typed = [];
  let echoed = false;
  let wakeReader = null;
  let inputEnded = false;
  let decoder = new TextDecoder();
  let image = null; // the file of the run under way: {name, bytes, handle, writes, open}
  let live = false; // a run is under way
  let wanted = null; // the file to run next: {file, handle}
  let pumping = false;
  let outputCount = 0;
  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });

  function show(text, className) {
    const span = document.createElement('span');
    span.id = 'out' + (++outputCount);
    if (className) {
      span.className = className;
    }
    span.textContent = text;
    screen.appendChild(span);
    answer.scrollIntoView({block: 'nearest'});
    return span;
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

  function describe(name, size) {
    given.textContent = name + ' · ' + size.toLocaleString('en') + ' bytes';
    given.hidden = false;
  }

  function send(line) {
    typed.push(new TextEncoder().encode(line + '\n'));
    if (wakeReader) {
      wakeReader();
    }
  }

  function takeInput(enabled) {
    typed = [];
    echoed = false;
    answer.value = '';
    answer.disabled = !enabled;
  }

  // A button that saves the patched copy under the file's own name, kept until the page goes
  // or a newer copy of a file of that name takes its place.
  function offerCopy(name, bytes) {
    const blob = new Blob([bytes]);
    for (const older of saves.children) {
      if (older.dataset.name === name) {
        older.remove();
      }
    }
    const item = document.createElement('li');
    item.dataset.name = name;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Save the patched ' + name;
    button.addEventListener('click', () => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      // Revoked only once the browser has surely begun the download: at the click itself it
      // could cancel it.
      setTimeout(() => URL.revokeObjectURL(link.href), KeepDownloadUrlMs);
    });
    item.append(button);
    saves.append(item);
    return button;
  }

  Module.rurarove = {
    async readInput(buffer, size) {
      while (typed.length === 0 && !inputEnded) {
        await new Promise((resolve) => { wakeReader = resolve; });
        wakeReader = null;
      }
      if (typed.length === 0) {
        return 0;
      }
      // Shown where a terminal shows it: after the prompt that reads it.
      if (!echoed) {
        show(new TextDecoder().decode(typed[0]), 'typed');
        echoed = true;
      }
      const line = typed[0];
      const count = Math.min(size, line.length);
      HEAPU8.set(line.subarray(0, count), buffer);
      typed[0] = line.subarray(count);
      if (typed[0].length === 0) {
        typed.shift();
        echoed = false;
      }
      return count;
    },

    showOutput(bytes) {
      const span = show(decoder.decode(bytes, {stream: true}));
      // The answer field is labelled by the prompt it answers: the latest text shown.
      answer.setAttribute('aria-labelledby', span.id);
      return bytes.length;
    },

    async openImage() {
      if (image === null || image.open) {
        return 0;
      }
      // As on a disk, a file that may not be written cannot be opened.
      if (image.handle) {
        try {
          const mode = {mode: 'readwrite'};
          if (await image.handle.queryPermission(mode) !== 'granted' &&
              await image.handle.requestPermission(mode) !== 'granted') {
            return 0;
          }
        } catch (error) {
          return 0;
        }
      }
      image.open = true;
      return 1;
    },

    // With a handle, from the file as it is now, which another program may have changed.
    async readImage(at, buffer, size) {
      let bytes = image.bytes;
      if (image.handle) {
        try {
          const file = await image.handle.getFile();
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

    // The file's size now, which another program may have changed; -1 when it cannot be read.
    async imageSize() {
      if (image.handle) {
        try {
          return (await image.handle.getFile()).size;
        } catch (error) {
          return -1;
        }
      }
      return image.bytes.length;
    },

    async writeImage(at, data) {
      if (image.handle) {
        // Each write is its own committed change of the file, as a synced write on a disk.
        let writable = null;
        try {
          writable = await image.handle.createWritable({keepExistingData: true});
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
        if (at + data.length > image.bytes.length) {
          const longer = new Uint8Array(at + data.length);
          longer.set(image.bytes);
          image.bytes = longer;
        }
        image.bytes.set(data, at);
      }
      image.writes += 1;
      return data.length;
    },

    closeImage() {
      image.open = false;
      return 0;
    },
  };

  // What happened to the file, from the writes that reached it: the zone ID is always the
  // first byte written, the act ID the second.
  function report(done) {
    const name = done.name;
    const inPlace = Boolean(done.handle);
    let button = null;
    if (!inPlace && done.writes > 0) {
      button = offerCopy(name, done.bytes);
    }
    if (done.writes >= 2) {
      tell('good', inPlace
        ? 'Done: the zone ID and the act ID are written into ' + name + '.'
        : 'Done: the zone ID and the act ID are written into a copy of ' + name +
          '. Save the patched copy below.');
    } else if (done.writes === 1) {
      tell('partial', 'Only the zone ID was written' +
        (inPlace ? ' into ' + name : ' into a copy of ' + name + ' (save it below)') +
        '; the act ID was not. The console above says why.');
    } else {
      tell('bad', 'Nothing was written to ' + name + '. The console above says why.');
    }
    again.hidden = false;
    (button || again).focus();
  }

  // One whole run of the dialogue on the given file.
  async function runOnce({file, handle}) {
    screen.replaceChildren();
    tell(null, '');
    again.hidden = true;
    let name = file ? file.name : handle.name;
    let bytes = null;
    try {
      if (!file) {
        file = await handle.getFile();
      }
      name = file.name;
      describe(name, file.size);
      // Written in place, the file is read where the dialogue reads it; else it is copied.
      if (!handle) {
        bytes = new Uint8Array(await file.arrayBuffer());
      }
    } catch (error) {
      given.hidden = true;
      tell('bad', name + ' could not be read (it may be too large, or gone). ' +
                  'Give the page another file.');
      again.hidden = false;
      return;
    }
    image = {name, bytes, handle, writes: 0, open: false};
    inputEnded = false;
    decoder = new TextDecoder();
    takeInput(true);
    answer.focus();
    live = true;
    await Module.ccall('rurarove_run', null, ['string'], [name], {async: true});
    live = false;
    takeInput(false);
    const done = image;
    image = null;
    if (wanted === null) {
      report(done);
    } else if (!done.handle && done.writes > 0) {
      offerCopy(done.name, done.bytes); // ended for another file: its copy stays to be saved
    }
  }

  // Runs one at a time: a file given while a run is under way ends it, as input that ends does,
  // and the newest file given meanwhile runs next.
  async function pump() {
    if (pumping) {
      return;
    }
    pumping = true;
    await ready;
    while (wanted !== null) {
      const next = wanted;
      wanted = null;
      await runOnce(next);
    }
    pumping = false;
  }

  function give(file, handle = null) {
    wanted = {file, handle};
    if (live) {
      inputEnded = true;
      if (wakeReader) {
        wakeReader();
      }
    }
    pump();
  }

  function refuse(text) {
    tell('bad', text);
    again.hidden = true;
  }

  function startOver() {
    screen.replaceChildren();
    given.hidden = true;
    tell(null, '');
    again.hidden = true;
    pick.focus();
  }

  answer.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !live) {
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
    if (!live || !/[\r\n]/.test(text)) {
      return;
    }
    event.preventDefault();
    const lines = (answer.value.slice(0, answer.selectionStart) + text).split(/\r\n|\r|\n/);
    const rest = answer.value.slice(answer.selectionEnd);
    answer.value = lines.pop() + rest;
    lines.forEach(send);
  });
  document.getElementById('console').addEventListener('click', () => {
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
    const items = [...(event.dataTransfer ? event.dataTransfer.items : [])];
    const item = items.find((entry) => entry.kind === 'file');
    if (!item) {
      refuse('No file was dropped. Drop the ROM file here, or choose it.');
      return;
    }
    // All of these must be asked for during the drop itself; a handle lets the file be
    // written in place.
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    const file = item.getAsFile();
    const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    Promise.resolve(handle).catch(() => null).then((found) => {
      if ((entry && entry.isDirectory) || (found && found.kind === 'directory')) {
        const name = (found && found.name) || (entry && entry.name) || (file && file.name);
        refuse(name + ' is a folder. Drop the ROM file itself.');
      } else if (found && found.kind === 'file' && 'createWritable' in found) {
        give(file, found);
      } else if (file) {
        give(file);
      } else {
        refuse('No file was dropped. Drop the ROM file here, or choose it.');
      }
    });
  });

  pick.addEventListener('click', () => {
    if (window.showOpenFilePicker) {
      window.showOpenFilePicker().then(([handle]) => give(null, handle), () => {});
    } else {
      picker.click();
    }
  });
  picker.addEventListener('change', () => {
    if (picker.files.length > 0) {
      give(picker.files[0]);
    }
    // So that choosing the same file again is a change too.
    picker.value = '';
  });

  // The WebAssembly is embedded in this page as a data: URL, which Emscripten would first try
  // to fetch; the page's policy refuses every fetch, so it is decoded directly instead.
  Module.instantiateWasm = (imports, receive) => {
    WebAssembly.instantiate(getBinary(wasmBinaryFile), imports)
        .then((result) => receive(result.instance, result.module));
    return {};
  };
})();
