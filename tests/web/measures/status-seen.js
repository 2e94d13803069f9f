// Keeps, from now on, each text that the status line shows, however briefly, in
// window.statusSeen.
() => {
  const status = document.getElementById('status');
  window.statusSeen = [];
  new MutationObserver(() => statusSeen.push(status.textContent)).observe(
      status, {childList: true, characterData: true, subtree: true});
}
