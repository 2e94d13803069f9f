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

// What happened to the file, from the writes that reached it (in place, those it still holds
// at its close): the zone ID is always the first byte written, the act ID the second.
const tellOutcome = (run) => {
  const name = run.name;
  const count = run.written.length;
  if (run.handle) {
    if (count >= 2) {
      tell('good', 'Done: the zone ID and the act ID are written into ' + name + '.');
    } else if (count === 1) {
      tell('partial', 'Only the zone ID was written into ' + name +
                      '; the act ID was not. The console above says why.');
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
  const count = run.written.length;
  return run.name + ', ended by a newer file: ' +
         (count >= 2 ? 'the zone ID and the act ID were written' + into
                     : count === 1 ? 'only the zone ID was written' + into + ', not the act ID'
                                   : 'nothing was written') + '.';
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
  const midPatch = run !== null && run.written.length > 0 &&
                   (run.state === 'dialogue' || run.state === 'ending');
  if (midPatch || page.copies.some((copy) => !copy.saved)) {
    event.preventDefault();
    event.returnValue = true; // for browsers that ask only when it is set
  }
});
