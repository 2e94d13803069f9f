// A run: each file given, whose whole life is the sequence of states in `Next`.

// A run's life, from the file given to the end of its dialogue. `step` is the only change of a
// run's state, and only along these transitions, each named by what happened:
// {from: to}. A late event that no longer applies (a read that ends after a newer file was
// given, for instance) changes nothing.
//
//   idle → reading → asking → ready → dialogue → closed → ended
//   reading → ended                       the file could not be read
//   reading, asking, ready → passed       a newer file was given before the dialogue began
//   dialogue, closed → ending → ended     a newer file ends the dialogue, as input that ends
const Next = {
  given: {idle: 'reading'},
  read: {reading: 'asking'},
  unreadable: {reading: 'ended'},
  answered: {asking: 'ready'}, // write permission answered; a copy needs none
  start: {ready: 'dialogue'}, // the program is free and runs the dialogue on the file
  closed: {dialogue: 'closed'}, // the program closed the file, or could not open it
  newer: {reading: 'passed', asking: 'passed', ready: 'passed', dialogue: 'ending',
          closed: 'ending'},
  exited: {dialogue: 'ended', closed: 'ended', ending: 'ended'},
};
// The states in which the newest run takes typed lines.
const Answering = ['reading', 'asking', 'ready', 'dialogue', 'closed'];

const step = (run, event, detail) => {
  const from = run.state;
  const to = Next[event][from];
  if (to === undefined) {
    return;
  }
  run.state = to;
  On[event](run, from, detail);
};

// What each transition does to the page.
const On = {
  given(run) {
    const older = page.newest;
    page.newest = run;
    if (older !== null) {
      step(older, 'newer');
    }
    clearConsole();
    hint.hidden = true;
    describe(run);
    tell(null, '');
    allow.hidden = true;
    again.hidden = true;
    // Lines typed from now on are this run's answers, whenever its dialogue starts.
    answer.value = '';
    answer.disabled = false;
    answer.focus();
    read(run).then((problem) => step(run, problem ? 'unreadable' : 'read', problem));
  },

  read(run) {
    describe(run);
    if (run.handle) {
      askPermission(run);
    } else {
      step(run, 'answered');
    }
  },

  unreadable(run, from, problem) {
    given.hidden = true;
    tell('bad', problem);
    finish(null);
  },

  answered() {
    allow.hidden = true;
    tell(null, '');
    startWhenFree();
  },

  start(run) {
    page.playing = run;
    run.decoder = new TextDecoder();
    // A program that stopped short still ends its run.
    Promise.resolve(Module.ccall('rurarove_run', null, ['string'], [run.name], {async: true}))
        .catch(() => {})
        .then(() => step(run, 'exited'));
  },

  closed(run) {
    offerCopy(run); // first: the outcome says whether there is one
    tellOutcome(run);
    ends.hidden = false; // what is left is the end prompt
    outcomeInView(run);
  },

  newer(run) {
    if (run.state === 'passed') {
      note(run, say(Words.notUsed.newer, {name: run.name}));
    } else if (run.wake) {
      run.wake(); // its input ends
    }
  },

  exited(run, from) {
    page.playing = null;
    if (from === 'ending') {
      // Its status line now belongs to the newer run: its own item keeps its outcome.
      offerCopy(run);
      note(run, summary(run));
    } else {
      if (from === 'dialogue') {
        On.closed(run); // it stopped short of closing the file: its outcome is told now
      }
      finish(run.copy);
    }
    run.bytes = null; // nothing reads them now
    startWhenFree();
  },
};

const startWhenFree = () => {
  const run = page.newest;
  if (page.loaded && page.playing === null && run !== null && run.state === 'ready') {
    step(run, 'start');
  }
};

// Whether a typed line is an answer: the newest run takes lines until its dialogue is over.
const answering = () => page.newest !== null && Answering.includes(page.newest.state);

// A file given, dropped or chosen: a new run.
const give = (source) => {
  const run = {
    state: 'idle', name: source.name, size: source.size, file: source.file || null,
    handle: source.handle || null, // or a promise of one, from a drop
    bytes: null, // the copy: of the file given, or of the file written in place, patched
    permission: null, // in place, the browser's answer for write access, or 'unanswered'
    typed: [], // whole typed lines the dialogue has not read yet, as UTF-8, oldest first
    echoed: false, // whether the first of them is shown (it shows when it is read)
    wake: null, // wakes the dialogue waiting for a line
    decoder: null,
    written: [], // each byte written, {at, value, known} (see file.js): zone ID, then act ID
    copy: null, // the patched copy offered: {name, blob, saved, button, words}
    item: null, // its entry in the list of files
  };
  step(run, 'given');
};
