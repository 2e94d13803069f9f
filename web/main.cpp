// The web page's entry point: runs the console dialogue with the page as its console. The
// page's script gives typed lines, one at a time, and shows what the dialogue prints.
#include "ZidiVazEru.h"

#include <emscripten.h>

#include <cstdio>

// Waits, without blocking the page, for the next typed line; 0 when the page ends the run.
EM_ASYNC_JS(int, pageReadInput, (char *buffer, int size),
            { return await Module.rurarove.readInput(buffer, size); });
EM_JS(int, pageShowOutput, (const char *text, int size),
      { return Module.rurarove.showOutput(HEAPU8.slice(text, text + size)); });

namespace {

ssize_t readInput(void * /*cookie*/, char *buffer, std::size_t size) {
  return pageReadInput(buffer, static_cast<int>(size));
}

ssize_t showOutput(void * /*cookie*/, const char *text, std::size_t size) {
  return pageShowOutput(text, static_cast<int>(size));
}

} // namespace

// One run of the dialogue, from the banner to the final Enter; `path` names the file the page
// was given, or is null when none was.
extern "C" EMSCRIPTEN_KEEPALIVE void rurarove_run(const char *path) {
  std::FILE *in = ::fopencookie(nullptr, "r", {readInput, nullptr, nullptr, nullptr});
  std::FILE *out = ::fopencookie(nullptr, "w", {nullptr, showOutput, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    for (std::FILE *stream : {in, out}) {
      if (stream != nullptr) {
        (void)std::fclose(stream);
      }
    }
    return;
  }
  // Unbuffered, a read asks the page only for what it needs, and text shows as it is printed.
  (void)std::setvbuf(in, nullptr, _IONBF, 0);
  (void)std::setvbuf(out, nullptr, _IONBF, 0);
  Console console{in, out};
  runDialogue(console, path);
  (void)std::fclose(in);
  (void)std::fclose(out);
}
