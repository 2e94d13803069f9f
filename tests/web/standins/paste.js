// Stands in for a clipboard that keeps CR, which WebKitGTK's does not (it turns CR and CR LF
// into LF): a paste into the answer field, as the page sees one, that carries `text` as it was
// copied.
(text) => {
  const data = new DataTransfer();
  data.setData('text/plain', text);
  document.getElementById('answer').dispatchEvent(new ClipboardEvent('paste', {
      clipboardData: data, bubbles: true, cancelable: true}));
}
