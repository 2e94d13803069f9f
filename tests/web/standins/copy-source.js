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
  // Fixed where the window already shows it, and focused without scrolling: an engine that
  // scrolls asynchronously (Firefox) would otherwise move the page under a later click.
  area.style.position = 'fixed';
  area.style.top = '0';
  area.style.left = '0';
  document.body.append(area);
  area.focus({preventScroll: true});
  area.select();
}
