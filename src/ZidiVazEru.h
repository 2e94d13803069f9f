// ZidiVazEru: the console dialogue, callable on any console so that it can also run in-process.
#pragma once

#include "Console.h"
#include "Platform.h"

#include <cstdint>
#include <optional>

// Shows the prompt, drops the rest of the current line and reads one hex number. Empty when
// nothing usable was typed, or when the prompt could not even be shown.
std::optional<std::uint32_t> readHexValue(Console &console, const char *prompt);

// Drops the rest of the current line, then waits for one more character: a fresh Enter.
void waitForEnter(Console &console);

// The whole run, from the banner to the final Enter. `path` is the image's path, or null when
// none was given.
void runDialogue(Console &console, const PathChar *path);
