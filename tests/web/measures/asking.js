// Where the page stands: "ended" once the run takes no more answers; "asking" when one of
// `prompts` ends the console box and the program has read `count` lines typed so far; else "".
(count, prompts) => {
  if (document.getElementById('answer').disabled) {
    return 'ended';
  }
  const nodes = [...document.getElementById('screen').childNodes];
  const text = nodes.map((node) => node.textContent).join('');
  const read = nodes.filter((node) => node.classList.contains('typed'))
      .map((node) => node.textContent).join('').split('\n').length - 1;
  return read === count && prompts.some((prompt) => text.endsWith(prompt)) ? 'asking' : '';
}
