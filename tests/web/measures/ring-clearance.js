// How far, in px, the answer field's focus ring stays below the text above it (below 0, the ring
// is drawn over it).
() => {
  const field = document.getElementById('answer');
  const style = getComputedStyle(field);
  const ring = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  const box = field.getBoundingClientRect();
  const text = document.createRange();
  text.selectNodeContents(document.getElementById('screen'));
  const above = [...text.getClientRects()].filter((line) => line.width > 0 && line.top < box.top);
  return box.top - ring - Math.max(...above.map((line) => line.bottom));
}
