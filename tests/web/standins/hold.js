// Stands in for a slow disk or a busy browser: every call named `call` ("createWritable",
// "queryPermission") of the handles that handle.js makes waits, from now, until the test lets
// it go with holding[call].go(); holding[call].waiting counts the calls waiting.
(call) => {
  window.holding = window.holding || {};
  const gate = {waiting: 0};
  gate.open = new Promise((go) => { gate.go = go; });
  holding[call] = gate;
}
