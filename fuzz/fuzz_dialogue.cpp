// Fuzz target: the whole dialogue, in-process, on any console text against a recognised
// image. Only the zone and act bytes may change, each only to the low byte of the number the
// text holds at that point; the output is exactly the dialogue's sequence for that text.
#include "HexModel.h"
#include "Messages.h"
#include "RomLayout.h"
#include "StandInImage.h"
#include "ZidiVazEru.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// Where the scratch image lies: in memory where the system has such a folder, since each byte
// is synced, which a disk makes slow; else where TMPDIR says, since only root may write in
// /tmp on some machines.
std::string scratchFolder() {
  if (::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  const char *named = std::getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? named : "/tmp";
}

// The image's path for this fuzzing process; the file goes when the process exits.
struct ScratchImage {
  std::string path = scratchFolder() + "/rurarove-fuzz-" + std::to_string(::getpid()) + ".bin";
  ScratchImage() = default;
  ScratchImage(const ScratchImage &) = delete;
  ScratchImage &operator=(const ScratchImage &) = delete;
  // A scratch file left behind harms nothing, and there is nobody to tell.
  ~ScratchImage() {
    (void)std::remove(path.c_str());
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const Bytes before = makeImage(2048);
  static const ScratchImage scratch;
  const std::string &path = scratch.path;
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(before.data()),
               static_cast<std::streamsize>(before.size()));
    check(file.good());
  }

  std::FILE *in = size == 0 ? std::fopen("/dev/null", "rb")
                            : fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
  char *output = nullptr;
  std::size_t outputSize = 0;
  std::FILE *out = open_memstream(&output, &outputSize);
  check(in != nullptr && out != nullptr);
  Console console{in, out};
  runDialogue(console, path.c_str());
  check(std::fclose(out) == 0 && std::fclose(in) == 0);

  const std::string text(reinterpret_cast<const char *>(data), size);
  const ModelRead zone = modelRead(text, 0);
  const ModelRead act = zone.found ? modelRead(text, zone.resume) : ModelRead{false, 0, 0};
  // Which texts come, and in which order, as the model reads the text; the texts themselves are
  // the program's, which the end-to-end tests check word for word.
  std::string expected = std::string(Banner) + ZonePrompt;
  if (zone.found) {
    expected += ActPrompt;
  }
  if (!act.found) {
    expected += NoHexValue;
  }
  expected += EndPrompt;
  check(std::string(output, outputSize) == expected);
  std::free(output);

  Bytes after = before;
  if (zone.found) {
    after[ZoneIdOffset] = static_cast<unsigned char>(zone.value & 0xFFU);
  }
  if (act.found) {
    after[ActIdOffset] = static_cast<unsigned char>(act.value & 0xFFU);
  }
  std::ifstream file(path, std::ios::binary);
  check(Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()) == after);
  return 0;
}
