// ZidiVazEru: the program's entry point and the whole console dialogue, from the banner to
// the final Enter. Exit status is 0 on every path; each failure is one message instead.
#include "ZidiVazEru.h"

#include "Messages.h"
#include "RomImage.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

// Shows the prompt, drops the rest of the current line and reads one hex number. Empty when
// nothing usable was typed. What is read never depends on whether the prompt could be shown:
// the outcome of a run follows from its input and its file alone.
std::optional<std::uint32_t> readHexValue(Console &console, const char *prompt) {
  say(console, prompt);
  discardLine(console);
  return scanHex(console);
}

// Drops the rest of the current line, then waits for one more character: a fresh Enter. The
// line end after the act ID must not count as the final Enter.
void waitForEnter(Console &console) {
  discardLine(console);
  awaitCharacter(console);
}

// Asks for one value and writes it. What stopped the patch, as the message that says so, or
// null when nothing did.
const char *patchByte(Console &console, RomImage &image, const char *prompt, long offset) {
  const std::optional<std::uint32_t> value = readHexValue(console, prompt);
  if (!value) {
    return NoHexValue;
  }
  return image.writeByte(offset, *value) ? nullptr : CannotWrite;
}

void patchImage(Console &console, const PathChar *path) {
  std::optional<RomImage> image = RomImage::open(path);
  if (!image) {
    say(console, CannotOpen);
    return;
  }
  if (!image->hasSignature()) {
    say(console, WrongImage);
    // Nothing was written, so a failed close loses nothing.
    (void)image->close();
    return;
  }
  const char *failure = patchByte(console, *image, ZonePrompt, ZoneIdOffset);
  if (failure == nullptr) {
    failure = patchByte(console, *image, ActPrompt, ActIdOffset);
  }
  if (failure != nullptr) {
    say(console, failure);
  }
  // writeByte succeeds only once its byte is on the disk, so a close that fails after it has
  // lost nothing: a message then would report a loss that did not happen.
  (void)image->close();
}

} // namespace

void runDialogue(Console &console, const PathChar *path) {
  say(console, Banner);
  if (path == nullptr) {
    say(console, UsageHint);
  } else {
    patchImage(console, path);
  }
  say(console, EndPrompt);
  waitForEnter(console);
}

// The fuzz targets run the dialogue in-process and bring their own entry point.
#ifndef RURAROVE_NO_ENTRY_POINT
int ENTRY_POINT(int argc, PathChar **argv) {
  prepareProcess();
  Console console{stdin, stdout};
  // Only the first argument is the image; any further ones are not looked at.
  runDialogue(console, argc > 1 ? argv[1] : nullptr);
  return 0;
}
#endif
