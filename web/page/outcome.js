// What the page tells of each file: its name, the outcome line, the list of files, and the
// page's life cycle (starting over, leaving).

const describe = (run) => {
  given.textContent = run.size === undefined
      ? run.name : say(Words.file, {name: run.name, size: run.size.toLocaleString('en')});
  given.hidden = false;
};

// The sentences told, in order; those left empty are left out.
const sentences = (...told) => told.filter((sentence) => sentence !== '').join(' ');

// The outcome in words, with a mark that is not colour alone.
const tell = (kind, text) => {
  page.told = null;
  page.waiting = null;
  status.className = kind || '';
  status.replaceChildren();
  if (kind) {
    const mark = document.createElement('span');
    mark.className = 'mark';
    mark.setAttribute('aria-hidden', 'true');
    mark.textContent = Words.marks[kind];
    status.append(mark);
  }
  status.append(text);
};

// What the record says of the zone ID and of the act ID, the zone ID always being the first
// byte written: 'in' (a read showed it there), 'out' (not written, or a read showed it gone),
// 'unsure' (written, but never read back) or 'unseen' (read back, but not at the end).
const verdicts = (run) => {
  const verdict = {held: 'in', sent: 'unsure', unseen: 'unseen'};
  return [0, 1].map((i) => (run.written[i] && verdict[run.written[i].known]) || 'out');
};

// In place, where a read could not tell what became of an ID: which ID was sent, and which
// the file could not be read back to confirm. The act ID is then never in: once it is read
// back, so is the zone ID, and the file needs no last look.
const unsure = (run) => {
  const [zone, act] = verdicts(run);
  const words = Words.unsure;
  const slots = {name: run.name};
  return say(words.told, {zone: say(words.zone[zone], slots),
                          act: say(words.act[act === 'unsure' ? 'unsure' : 'out'], slots)});
};

// What happened to the file, from the record of the writes (in place, what the reads of the
// file showed). In place, after a failure, the way on: the patched copy, or choosing it again.
const tellOutcome = (run) => {
  const words = Words.outcome;
  const slots = {name: run.name};
  const count = run.written.length;
  if (run.handle) {
    const [zone, act] = verdicts(run);
    const on = !run.copy ? say(words.again, slots)
             : run.copy.saved ? ''
             : say(words.saveOrAgain, slots);
    if (zone === 'in' && act === 'in') {
      tell('good', say(words.both.inPlace, slots));
    } else if (zone === 'in' && act === 'out') {
      tell('partial', sentences(say(words.zone.inPlace, slots), on));
    } else if (zone !== 'out' || act !== 'out') {
      const told = say(words.unsure, {unsure: unsure(run)});
      tell('partial', sentences(told[0].toUpperCase() + told.slice(1), on));
    } else if (count > 0) {
      tell('bad', sentences(say(words.nothing, slots), on));
    } else if (run.permission === 'unanswered') {
      tell('bad', say(words.unanswered, slots));
    } else if (run.permission !== 'granted') {
      tell('bad', say(words.refused, slots));
    } else {
      tell('bad', say(words.nothing, slots));
    }
  } else if (count >= 2) {
    tell('good', sentences(say(words.both.inACopy, slots),
                           run.copy && run.copy.saved ? '' : words.save));
  } else if (count === 1) {
    tell('partial', say(words.zone.inACopy, slots));
  } else {
    tell('bad', say(words.nothing, slots));
  }
  page.told = run;
};

// While a call of the browser's for the run takes long: what the page waits for, after what
// the file holds so far, on the status line, in view. It tells the newest run's calls, and
// those of the run the newest waits for (one dialogue at a time).
const waitingFor = (run, what) => {
  const newest = page.newest;
  if (run !== newest && !(run === page.playing && newest.state === 'ready')) {
    return;
  }
  const words = Words.waiting;
  const writing = run.written.findIndex((write) => write.known === 'writing');
  const [zone, act] = run.written.map((write) => write.known);
  const sofar = zone === 'held' && act === 'held' ? words.sofar.both
              : zone === 'held' && act === 'sent' ? words.sofar.zoneActSent
              : zone === 'held' ? words.sofar.zone
              : zone === 'sent' ? words.sofar.zoneSent
              : words.sofar.nothing;
  const waits = what !== 'write' ? what : writing === 1 ? 'write act' : 'write zone';
  tell(null, say(words.told, {sofar: say(sofar, {name: run.name}), what: words.what[waits]}));
  page.waiting = run;
  status.scrollIntoView({block: 'nearest'});
};

// The call has settled: its words go, unless the status line has told something since.
const waited = (run) => {
  if (page.waiting === run) {
    tell(null, '');
  }
};

// The outcome and the copy's button, scrolled into view as soon as they are there: while the end
// prompt waits, the focus is still on the answer field above them, and on a phone's screen
// they would be below its edge.
const outcomeInView = (run) => {
  status.scrollIntoView({block: 'nearest'});
  if (run.copy) {
    run.copy.button.scrollIntoView({block: 'nearest'});
  }
};

// The outcome of a run that a newer file ended, for its item in the list.
const summary = (run) => {
  const words = Words.ended;
  const where = run.handle ? 'inPlace' : 'inACopy';
  const [zone, act] = verdicts(run);
  return say(words.told, {name: run.name,
                          what: zone === 'in' && act === 'in' ? words.both[where]
                              : zone === 'in' && act === 'out' ? words.zone[where]
                              : zone === 'out' && act === 'out' ? words.nothing
                              : unsure(run)});
};

// The run's dialogue is over: the answer field goes, and the focus goes on, to its copy's
// button while the copy is not saved. A box that scrolls is then reached by the keyboard itself.
const finish = (copy) => {
  answer.disabled = true;
  answer.value = '';
  ends.hidden = true;
  if (box.scrollHeight > box.clientHeight) {
    box.tabIndex = 0;
  }
  again.hidden = false;
  (copy && !copy.saved ? copy.button : again).focus();
};

// "Patch another ROM": the page as it was before a file, with every copy still offered.
const startOver = () => {
  clearConsole();
  hint.hidden = false;
  given.hidden = true;
  tell(null, '');
  again.hidden = true;
  pick.focus();
};

const itemOf = (run) => {
  if (run.item === null) {
    run.item = document.createElement('li');
    files.append(run.item);
  }
  return run.item;
};

const note = (run, text) => {
  const words = document.createElement('span');
  words.textContent = text;
  itemOf(run).prepend(words);
};

// A file dropped beside another is named, never silently dropped.
const passOver = (name, first) => {
  const item = document.createElement('li');
  item.textContent = say(Words.notUsed.dropped, {name, first});
  files.append(item);
};

again.addEventListener('click', startOver);

// Leaving the page would lose a copy not saved yet, or stop a file between its two bytes.
window.addEventListener('beforeunload', (event) => {
  const run = page.playing;
  const midPatch = run !== null && run.written.some((write) => write.known !== 'failed') &&
                   (run.state === 'dialogue' || run.state === 'ending');
  if (midPatch || page.copies.some((copy) => !copy.saved)) {
    event.preventDefault();
    event.returnValue = true; // for browsers that ask only when it is set
  }
});
