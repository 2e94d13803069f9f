// The console box: what the program prints, and the lines typed or pasted that it reads.

const clearConsole = () => {
  screen.replaceChildren();
  ends.hidden = true;
  box.removeAttribute('tabindex');
  answer.removeAttribute('aria-labelledby');
};

const show = (text, className) => {
  const span = document.createElement('span');
  page.shown += 1;
  span.id = 'out' + page.shown;
  if (className) {
    span.className = className;
  }
  span.textContent = text;
  screen.appendChild(span);
  // The box grows up to its cap (shell.html) and shows its latest line; the answer field stays
  // in view, until the file is done and its outcome matters more.
  box.scrollTop = box.scrollHeight;
  if (!answer.disabled) {
    answer.scrollIntoView({block: 'nearest'});
  }
  if (page.newest.state === 'closed') {
    outcomeInView(page.newest);
  }
  return span;
};

const send = (line) => {
  if (!answering()) {
    return;
  }
  const run = page.newest;
  run.typed.push(new TextEncoder().encode(line + '\n'));
  if (run.wake) {
    run.wake();
  }
};

// The program's console, for the run it plays.
const consoleCalls = {
  async readInput(buffer, size) {
    const run = page.playing;
    while (run.typed.length === 0 && run.state !== 'ending') {
      await new Promise((resolve) => { run.wake = resolve; });
      run.wake = null;
    }
    if (run.state === 'ending') {
      return 0;
    }
    // Shown where a terminal shows it: after the prompt that reads it.
    if (!run.echoed) {
      show(new TextDecoder().decode(run.typed[0]), 'typed');
      run.echoed = true;
    }
    const line = run.typed[0];
    const count = Math.min(size, line.length);
    HEAPU8.set(line.subarray(0, count), buffer);
    run.typed[0] = line.subarray(count);
    if (run.typed[0].length === 0) {
      run.typed.shift();
      run.echoed = false;
    }
    return count;
  },

  showOutput(bytes) {
    const run = page.playing;
    const text = run.decoder.decode(bytes, {stream: true});
    if (run === page.newest) {
      // The answer field is labelled by the prompt it answers: the latest text shown.
      answer.setAttribute('aria-labelledby', show(text).id);
    }
    return bytes.length;
  },
};

answer.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' || event.isComposing) {
    return;
  }
  event.preventDefault();
  const line = answer.value;
  answer.value = '';
  send(line);
});
// Pasted lines are typed lines: each goes to the dialogue in turn, the last part stays.
answer.addEventListener('paste', (event) => {
  const text = event.clipboardData ? event.clipboardData.getData('text') : '';
  if (!/[\r\n]/.test(text)) {
    return;
  }
  event.preventDefault();
  const lines = (answer.value.slice(0, answer.selectionStart) + text).split(/\r\n|\r|\n/);
  const rest = answer.value.slice(answer.selectionEnd);
  answer.value = lines.pop() + rest;
  lines.forEach(send);
});
box.addEventListener('click', () => {
  if (!answer.disabled) {
    answer.focus();
  }
});
