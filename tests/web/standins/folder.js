// Stands in for a folder dragged from the desktop, which no driver makes and which a page's own
// DataTransfer cannot hold: a drop whose one item is the folder `name`, with what the engine's
// items have (a handle only in Chromium).
(name) => {
  const item = {kind: 'file', getAsFile: () => new File([], name),
                webkitGetAsEntry: () => ({isDirectory: true, name})};
  if ('getAsFileSystemHandle' in DataTransferItem.prototype) {
    item.getAsFileSystemHandle = async () => ({kind: 'directory', name});
  }
  const event = new Event('drop', {bubbles: true, cancelable: true});
  Object.defineProperty(event, 'dataTransfer', {value: {items: [item]}});
  document.body.dispatchEvent(event);
}
