// Whether the elements that `selectors` select (the first of each) are each wholly within the
// window's height, to the whole pixel that a scroll reaches.
(selectors) => selectors.every((selector) => {
  const box = document.querySelector(selector).getBoundingClientRect();
  return Math.round(box.top) >= 0 && Math.round(box.bottom) <= innerHeight;
})
