// The contrast ratio (WCAG) of two elements' computed colours: each element given by its id or
// its tag, with the property whose colour counts.
(one, oneProperty, two, twoProperty) => {
  const luminance = (which, property) => {
    const element = document.getElementById(which) || document.querySelector(which);
    const [r, g, b] = getComputedStyle(element)[property].match(/[\d.]+/g).map(Number);
    const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92
                                              : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const [first, second] = [luminance(one, oneProperty), luminance(two, twoProperty)];
  return (Math.max(first, second) + 0.05) / (Math.min(first, second) + 0.05);
}
