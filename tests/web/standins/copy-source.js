// Stands in for another program that text is copied from, whose copy holds the text as written,
// line ends too: a text area (#elsewhere) holding `text`, focused and selected, whose copy puts
// exactly that text on the clipboard. The test removes it once it has copied.
(text) => {
  const area = document.createElement('textarea');
  area.id = 'elsewhere';
  area.value = text;
  area.addEventListener('copy', (event) => {
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
  });
  document.body.append(area);
  area.focus();
  area.select();
}
