// Fuzz target: the console reader alone. Any text, read prompt after prompt as the dialogue
// reads it, must give exactly the numbers the model finds, and must end.
#include "Console.h"
#include "HexModel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  // fmemopen refuses an empty buffer; /dev/null is the same empty input.
  std::FILE *in = size == 0 ? std::fopen("/dev/null", "rb")
                            : fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
  if (in == nullptr) {
    std::abort();
  }
  Console console{in, nullptr};
  std::size_t from = 0;
  // Each successful read consumes at least one line, so this loop is bounded by the text.
  for (;;) {
    discardLine(console);
    const std::optional<std::uint32_t> value = scanHex(console);
    const ModelRead expected = modelRead(text, from);
    if (value.has_value() != expected.found || (value && *value != expected.value)) {
      std::abort();
    }
    if (!value) {
      break;
    }
    from = expected.resume;
  }
  if (std::fclose(in) != 0) {
    std::abort();
  }
  return 0;
}
