// The page around the dialogue: the console box, the file the user gives (dropped or picked),
// and the image operations that the program's file stream calls. Runs before the program.
(() => {
  'use strict';

  const screen = document.getElementById('screen');
  const answer = document.getElementById('answer');
  const save = document.getElementById('save');
  const status = document.getElementById('status');

  // What the dialogue has not read yet: whole typed lines, as UTF-8 bytes.
  let typed = [];
  let wakeReader = null;
  let inputEnded = false;
  let decoder = new TextDecoder();
  let image = null; // {name, bytes, handle, written, open}
  let run = null;
  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });

  function show(text, className) {
    const span = document.createElement('span');
    if (className) {
      span.className = className;
    }
    span.textContent = text;
    screen.appendChild(span);
    screen.scrollTop = screen.scrollHeight;
  }

  function setState(state, text) {
    document.body.dataset.state = state;
    status.textContent = text;
  }

  Module.rurarove = {
    async readInput(buffer, size) {
      while (typed.length === 0 && !inputEnded) {
        // Told on the page, so that tests can type as a person does: when input is awaited.
        document.body.dataset.waits = String(Number(document.body.dataset.waits || 0) + 1);
        await new Promise((resolve) => { wakeReader = resolve; });
      }
      if (typed.length === 0) {
        return 0;
      }
      const line = typed[0];
      const count = Math.min(size, line.length);
      HEAPU8.set(line.subarray(0, count), buffer);
      typed[0] = line.subarray(count);
      if (typed[0].length === 0) {
        typed.shift();
      }
      return count;
    },

    showOutput(bytes) {
      show(decoder.decode(bytes, {stream: true}));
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

    async writeImage(at, data) {
      if (image.handle) {
        // Each write is its own committed change of the file, as a flushed write on a disk.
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
        return data.length;
      }
      // Past the end, the gap is filled with zero bytes, as on a disk.
      if (at + data.length > image.bytes.length) {
        const longer = new Uint8Array(at + data.length);
        longer.set(image.bytes);
        image.bytes = longer;
      }
      image.bytes.set(data, at);
      image.written = true;
      return data.length;
    },

    closeImage() {
      image.open = false;
      // Without a handle to write it in place, the patched file is offered as a download.
      if (!image.handle && image.written) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([image.bytes]));
        link.download = image.name;
        link.id = 'download';
        link.textContent = 'Save the patched ' + image.name;
        save.replaceChildren(link);
      }
      return 0;
    },
  };

  // Ends the run under way as an input that ends does, then starts one for `given`.
  async function start(given) {
    await ready;
    if (run) {
      inputEnded = true;
      if (wakeReader) {
        wakeReader();
      }
      await run;
    }
    typed = [];
    inputEnded = false;
    decoder = new TextDecoder();
    image = given;
    screen.replaceChildren();
    save.replaceChildren();
    delete document.body.dataset.waits;
    setState('running', '');
    answer.focus();
    run = Module.ccall('rurarove_run', null, ['string'], [given ? given.name : null],
                       {async: true});
    await run;
    run = null;
    setState('ended', 'Give the page a ROM to start again.');
  }

  // A file given with a handle is written in place; without one, offered as a download.
  async function giveFile(file, handle = null) {
    await start({name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), handle,
                 written: false, open: false});
  }

  async function giveHandle(handle) {
    await giveFile(await handle.getFile(), handle);
  }

  answer.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !run) {
      return;
    }
    event.preventDefault();
    const line = answer.value + '\n';
    answer.value = '';
    show(line, 'typed');
    typed.push(new TextEncoder().encode(line));
    if (wakeReader) {
      wakeReader();
    }
  });
  document.getElementById('console').addEventListener('click', () => answer.focus());

  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const item = [...event.dataTransfer.items].find((entry) => entry.kind === 'file');
    if (!item) {
      return;
    }
    // Both must be asked for during the drop itself; the handle lets the file be written in place.
    const file = item.getAsFile();
    const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    Promise.resolve(handle).catch(() => null).then((found) => {
      if (found && found.kind === 'file' && 'createWritable' in found) {
        return giveHandle(found);
      }
      return giveFile(file);
    });
  });

  const picker = document.getElementById('picker');
  document.getElementById('pick').addEventListener('click', () => {
    if (window.showOpenFilePicker) {
      window.showOpenFilePicker().then(([handle]) => giveHandle(handle), () => {});
    } else {
      picker.click();
    }
  });
  picker.addEventListener('change', () => {
    if (picker.files.length > 0) {
      giveFile(picker.files[0]);
    }
  });

  // The WebAssembly is embedded in this page as a data: URL, which Emscripten would first try
  // to fetch; the page's policy refuses every fetch, so it is decoded directly instead.
  Module.instantiateWasm = (imports, receive) => {
    WebAssembly.instantiate(getBinary(wasmBinaryFile), imports)
        .then((result) => receive(result.instance, result.module));
    return {};
  };

  // For tests: a handle given as the picker gives one.
  Module.giveHandle = giveHandle;
  start(null);
})();
