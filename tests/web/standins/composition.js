// Stands in for the Enter that ends an input method's composition, which no driver types: the
// key event that the answer field then gets.
() => {
  document.getElementById('answer').dispatchEvent(new KeyboardEvent('keydown', {
      key: 'Enter', code: 'Enter', isComposing: true, bubbles: true, cancelable: true}));
}
