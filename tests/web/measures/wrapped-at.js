// The widths of the list of files, out of `widths`, at which one of the strings `parts`, found
// last in the text of the element that `selector` selects, is shown on more than one line.
(selector, parts, widths) => {
  const element = document.querySelector(selector);
  const list = document.getElementById('files');
  const nodes = [];
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    nodes.push(walker.currentNode);
  }
  // The text node and offset of the character at `at` in the element's text.
  const place = (at) => {
    for (const node of nodes) {
      if (at <= node.length) {
        return [node, at];
      }
      at -= node.length;
    }
    throw new Error('past the end');
  };
  const whole = element.textContent;
  const lines = (part) => {
    const start = whole.lastIndexOf(part);
    if (start < 0) {
      throw new Error(part + ' is not in ' + whole);
    }
    const range = document.createRange();
    range.setStart(...place(start));
    range.setEnd(...place(start + part.length));
    return new Set([...range.getClientRects()].filter((box) => box.width > 0)
                       .map((box) => Math.round(box.top))).size;
  };
  const wrapped = widths.filter((width) => {
    list.style.width = width + 'px';
    return parts.some((part) => lines(part) > 1);
  });
  list.style.width = '';
  return wrapped;
}
