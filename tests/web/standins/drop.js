// Stands in for a drag from the desktop onto the page, which no driver makes: its dragenter,
// dragover and drop, carrying `files`, each {name, data} (its bytes in base64) or, too large to
// send through the driver, {name, size, signature, at}: zero bytes with the signature at its
// offset; or, with no file, only `text`.
(files, text) => {
  const transfer = new DataTransfer();
  for (const {name, data, size, signature, at} of files) {
    const bytes = data === undefined ? new Uint8Array(size)
                                     : Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    if (signature) {
      bytes.set(signature, at);
    }
    transfer.items.add(new File([bytes], name));
  }
  if (text) {
    transfer.setData('text/plain', text);
  }
  for (const type of ['dragenter', 'dragover', 'drop']) {
    document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                     cancelable: true}));
  }
}
