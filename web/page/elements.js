// The page's elements, its words, and `page`: the one object of state that the page's files
// share.

// One of the page's words (`Words`, which the build makes of words.json) with its {slots}
// filled; what fills a slot is shown as it is, never read for slots of its own.
const say = (words, slots) => words.replace(/\{(\w+)\}/g, (slot, name) => slots[name]);

const byId = (id) => document.getElementById(id);
const target = byId('target');
const pick = byId('pick');
const picker = byId('picker');
const given = byId('given');
const box = byId('console');
const hint = byId('hint');
const screen = byId('screen');
const answer = byId('answer');
const ends = byId('ends');
const status = byId('status');
const allow = byId('allow');
const files = byId('files');
const again = byId('again');

// The newest run owns the console box, the answer field and the status line; the program
// plays one run at a time; every patched copy offered stays until the page goes.
const page = {
  newest: null,
  playing: null,
  loaded: false, // whether the program can run
  copies: [],
  told: null, // the run whose outcome the status line tells
  waiting: null, // the run whose call of the browser's the status line says it waits for
  shown: 0, // the pieces of text shown in the console box, each with an id of its own
  dragDepth: 0, // how many of the page's elements a drag is over
};
