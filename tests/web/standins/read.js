// Stands in for the browser's reading of a file, whose end a test cannot otherwise choose: the
// bytes of the file of that name, when `how` is "held", are read but handed to the page only
// once the test calls window.releaseRead(), which gives a promise of their delivery (the first
// read alone, counted in window.readsHeld: not a saved copy's of the same name); when it is
// "failing", the read fails as for a file that has gone.
(name, how) => {
  const read = Blob.prototype.arrayBuffer;
  window.readsHeld = 0;
  Blob.prototype.arrayBuffer = function () {
    if (!(this instanceof File) || this.name !== name || (how === 'held' && readsHeld > 0)) {
      return read.call(this);
    }
    if (how === 'failing') {
      return Promise.reject(new DOMException('gone', 'NotFoundError'));
    }
    readsHeld += 1;
    const bytes = read.call(this);
    return new Promise((resolve) => {
      window.releaseRead = () => { resolve(bytes); return bytes; };
    });
  };
}
