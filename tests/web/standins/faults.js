// Stands in, for Chromium alone, for a browser whose file calls misbehave: the k-th call named
// `call` that the page makes from now, of the stood-in file picker and handles (handle.js,
// save-picker.js), goes wrong as `how` says: a rejection, a DOMException of that name or a
// TypeError ("TypeError"); "never", a call that does not settle until the test calls
// window.settle() (it then makes the call it stood for); or "keeps nothing", a writable's write
// or close that resolves but leaves the file as it was. window.faulted counts the calls gone
// wrong. The calls: showOpenFilePicker, getAsFileSystemHandle, queryPermission,
// requestPermission, getFile, read (a File's arrayBuffer, of the whole file or of a slice),
// createWritable, write and close.
(call, k, how) => {
  let count = 0;
  window.faulted = 0;
  window.fault = (name, real, keepNothing) => {
    if (name !== call || ++count !== k) {
      return real();
    }
    faulted += 1;
    if (how === 'never') {
      return new Promise((settled) => { window.settle = () => settled(real()); });
    }
    if (how === 'keeps nothing') {
      return Promise.resolve(keepNothing());
    }
    return Promise.reject(how === 'TypeError' ? new TypeError('Failed to execute ' + name)
                                              : new DOMException(name + ' failed', how));
  };
}
