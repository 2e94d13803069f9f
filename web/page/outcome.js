// What the page tells of each file: its name, the outcome line, the list of files, and the
// page's life cycle (starting over, leaving).

const describe = (run) => {
  given.textContent = run.name +
      (run.size === undefined ? '' : ' · ' + run.size.toLocaleString('en') + ' bytes');
  given.hidden = false;
};

// The outcome in words, with a mark that is not colour alone.
const tell = (kind, text) => {
  const marks = {good: '✓', partial: '⚠', bad: '✗'};
  page.told = null;
  page.waiting = null;
  status.className = kind || '';
  status.replaceChildren();
  if (kind) {
    const mark = document.createElement('span');
    mark.className = 'mark';
    mark.setAttribute('aria-hidden', 'true');
    mark.textContent = marks[kind];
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
  const name = run.name;
  const zoneWords = {
    in: 'the zone ID is written into ' + name,
    out: 'the zone ID is not in ' + name,
    unsure: 'the zone ID was sent to ' + name + ', but ' + name + ' could not be read back to ' +
            'confirm it',
    unseen: 'the zone ID was written into ' + name + ', but ' + name + ' could not be read ' +
            'again at the end to see that it still holds it',
  };
  return zoneWords[zone] + '; ' + (act === 'unsure' ? 'the act ID was sent, but ' + name +
                                   ' could not be read back to confirm it'
                                                     : 'the act ID was not written');
};

// What happened to the file, from the record of the writes (in place, what the reads of the
// file showed). In place, after a failure, the way on: the patched copy, or choosing it again.
const tellOutcome = (run) => {
  const name = run.name;
  const count = run.written.length;
  if (run.handle) {
    const [zone, act] = verdicts(run);
    const on = !run.copy ? ' Choose ' + name + ' again to try once more.'
             : run.copy.saved ? ''
             : ' Save the patched copy below, or choose ' + name + ' again to try once more.';
    if (zone === 'in' && act === 'in') {
      tell('good', 'Done: the zone ID and the act ID are written into ' + name + '.');
    } else if (zone === 'in' && act === 'out') {
      tell('partial', 'Only the zone ID was written into ' + name +
                      '; the act ID was not. The console above says why.' + on);
    } else if (zone !== 'out' || act !== 'out') {
      const words = unsure(run);
      tell('partial', words[0].toUpperCase() + words.slice(1) + '.' + on);
    } else if (count > 0) {
      tell('bad', 'Nothing was written to ' + name + '. The console above says why.' + on);
    } else if (run.permission === 'unanswered') {
      tell('bad', 'Nothing was written to ' + name + ': the browser did not answer whether ' +
                  'the page may edit it. To patch it, choose it again.');
    } else if (run.permission !== 'granted') {
      tell('bad', 'Nothing was written to ' + name + ': editing it was not allowed. To patch ' +
                  'it, choose it again and allow editing, or drop it onto the page to patch ' +
                  'a copy to save.');
    } else {
      tell('bad', 'Nothing was written to ' + name + '. The console above says why.');
    }
  } else if (count >= 2) {
    tell('good', 'Done: the zone ID and the act ID are written into a copy of ' + name + '.' +
                 (run.copy && run.copy.saved ? '' : ' Save the patched copy below.'));
  } else if (count === 1) {
    tell('partial', 'Only the zone ID was written into a copy of ' + name +
                    '; the act ID was not. The console above says why. The copy below ' +
                    'holds the zone ID only.');
  } else {
    tell('bad', 'Nothing was written to ' + name + '. The console above says why.');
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
  const name = run.name;
  const writing = run.written.findIndex((write) => write.known === 'writing');
  const [zone, act] = run.written.map((write) => write.known);
  const sofar = zone === 'held' && act === 'held' ? 'The zone ID and the act ID are in ' + name
              : zone === 'held' && act === 'sent' ? 'The zone ID is in ' + name +
                                                    ', and the act ID has been sent to it'
              : zone === 'held' ? 'The zone ID is in ' + name
              : zone === 'sent' ? 'The zone ID has been sent to ' + name
              : 'Nothing is written to ' + name + ' yet';
  const waits = {
    'hand over': 'hand over the file',
    permit: 'say whether the page may edit it',
    read: 'read it',
    'read back': 'read it back',
    write: 'write the ' + (writing === 1 ? 'act ID' : 'zone ID'),
  };
  tell(null, sofar + '; waiting for the browser to ' + waits[what] + '.');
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
  const into = run.handle ? '' : ' into a copy';
  const [zone, act] = verdicts(run);
  return run.name + ', ended by a newer file: ' +
         (zone === 'in' && act === 'in' ? 'the zone ID and the act ID were written' + into
          : zone === 'in' && act === 'out' ? 'only the zone ID was written' + into +
                                             ', not the act ID'
          : zone === 'out' && act === 'out' ? 'nothing was written'
          : unsure(run)) + '.';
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
  item.textContent = name + ' was not used: files are patched one at a time, and ' + first +
                     ' was dropped with it.';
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
