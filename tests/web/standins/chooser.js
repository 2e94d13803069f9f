// Stands in for the file chooser's dialog, which a browser under a driver does not show: each
// time the page opens it is counted in window.pickerCalls, and nothing opens. Chromium's page
// asks the file picker API (its promise is left unsettled, as while a person looks for a file);
// elsewhere the page clicks its file input (the click is cancelled). window.cancelChooser() is
// the person's Cancel in the dialog last opened: the picker's promise fails as a browser's does,
// or the file input gets the cancel event that browsers fire.
() => {
  window.pickerCalls = 0;
  if (window.showOpenFilePicker) {
    window.showOpenFilePicker = () => {
      pickerCalls += 1;
      return new Promise((chosen, cancelled) => {
        window.cancelChooser = () => cancelled(new DOMException('The user aborted a request.',
                                                                'AbortError'));
      });
    };
  }
  document.getElementById('picker').addEventListener('click', (event) => {
    pickerCalls += 1;
    event.preventDefault();
    window.cancelChooser = () => event.target.dispatchEvent(new Event('cancel', {bubbles: true}));
  });
}
