// Stands in, for Chromium alone, for what a browser under a driver cannot show: the file
// picker's dialog and the question whether the page may edit a file, with a file the page may
// write in place. It makes a handle to `name`, one of the origin's private files, that answers
// for write access as a browser does: each file's permission ("granted", "prompt" or "denied",
// from `state`) is shared by every handle to it and changes with the answer. A request asks the
// person (counted in window.prompts) at once (`asks` "at once") or only when the person acts
// ("when the person acts": no request without user activation, as browsers do), and gets
// `answer` at once or, "held", when the test answers with window.answerPermission(answer), as
// while the browser's prompt is open. Not `readable`: the file has gone. The handle is then
// given by the page's own button (`way` "chosen", the picker stood in for; its calls counted in
// window.pickerCalls), left for that button to give when a person presses it ("stood in"), or
// dropped with the file ("dropped"). The calls that hold.js holds wait until the test lets them
// go, as on a slow disk or in a busy browser; each call goes wrong where faults.js says.
async (name, state, answer, asks, readable, way) => {
  window.permissions = window.permissions || {};
  window.prompts = window.prompts || 0;
  if (!(name in permissions)) {
    permissions[name] = state;
  }
  const folder = await navigator.storage.getDirectory();
  const real = await folder.getFileHandle(name);
  const held = async (call) => {
    const gate = (window.holding || {})[call];
    if (gate) {
      gate.waiting += 1;
      await gate.open;
    }
  };
  const call = (named, made, keepNothing) => (window.fault ? fault(named, made, keepNothing)
                                                           : made());
  // The File a handle gives, whose reads go through call() too.
  const file = (got) => ({
    name: got.name, size: got.size,
    arrayBuffer: () => call('read', () => got.arrayBuffer()),
    slice: (start, end) => ({arrayBuffer: () => call('read',
                                                     () => got.slice(start, end).arrayBuffer())}),
  });
  const writable = (opened) => ({
    write: (data) => call('write', () => opened.write(data), () => undefined),
    close: () => call('close', () => opened.close(), () => opened.abort()),
    abort: () => opened.abort(),
  });
  const handle = {
    kind: 'file', name,
    getFile: () => call('getFile', async () => {
      if (!readable) {
        throw new DOMException('gone', 'NotFoundError');
      }
      return file(await real.getFile());
    }),
    createWritable: (options) => call('createWritable', async () => {
      await held('createWritable');
      if (permissions[name] !== 'granted') {
        throw new DOMException('not allowed', 'NotAllowedError');
      }
      return writable(await real.createWritable(options));
    }),
    queryPermission: () => call('queryPermission', async () => {
      await held('queryPermission');
      return permissions[name];
    }),
    requestPermission: () => call('requestPermission', async () => {
      if (permissions[name] !== 'prompt') {
        return permissions[name];
      }
      if (asks === 'when the person acts' && !navigator.userActivation.isActive) {
        throw new DOMException('User activation is required to request permissions.',
                               'SecurityError');
      }
      prompts += 1;
      permissions[name] = await (answer === 'held'
          ? new Promise((resolve) => { window.answerPermission = resolve; }) : answer);
      return permissions[name];
    }),
  };
  if (way === 'chosen' || way === 'stood in') {
    window.pickerCalls = 0;
    window.showOpenFilePicker = () => call('showOpenFilePicker', async () => {
      pickerCalls += 1;
      return [handle];
    });
  } else {
    const got = await real.getFile();
    const item = {kind: 'file', getAsFile: () => got,
                  webkitGetAsEntry: () => ({isFile: true, isDirectory: false, name}),
                  getAsFileSystemHandle: () => call('getAsFileSystemHandle', async () => handle)};
    const event = new Event('drop', {bubbles: true, cancelable: true});
    Object.defineProperty(event, 'dataTransfer', {value: {items: [item]}});
    document.body.dispatchEvent(event);
  }
}
