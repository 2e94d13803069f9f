// ZidiVazEru: the console dialogue, callable on any console so that it can also run in-process.
#pragma once

#include "Console.h"
#include "Platform.h"

// The whole run, from the banner to the final Enter. `path` is the image's path, or null when
// none was given.
void runDialogue(Console &console, const PathChar *path);
