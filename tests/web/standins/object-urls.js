// Stands in for the browser's object URL functions, to see them (window.urls: each URL made and
// each revoked), and for its long timers (10 s and more), to skip their wait: those that the page
// sets while it handles a click wait in window.waiting until the test runs them (only then: a
// driver may set timers of its own).
() => {
  window.urls = {made: [], revoked: []};
  const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
  URL.createObjectURL = (blob) => { const url = make(blob); urls.made.push(url);
                                    return url; };
  URL.revokeObjectURL = (url) => { urls.revoked.push(url); revoke(url); };
  const later = window.setTimeout;
  window.waiting = [];
  const standIn = (run, delay, ...rest) => (delay >= 10000 ? waiting.push(run)
                                            : later(run, delay, ...rest));
  document.addEventListener('click', () => { window.setTimeout = standIn; }, true);
  document.addEventListener('click', () => { window.setTimeout = later; });
}
