// Times one whole piped dialogue, start to exit, of rurarove and of the C reference, on a
// 4 KiB image and on an 8 GiB sparse one. Run by hand: see bench/README.md.
#include "StandInImage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The scratch folder, on the file system to be measured: RURAROVE_BENCH_DIR, else /tmp.
std::string workFolder() {
  const char *chosen = std::getenv("RURAROVE_BENCH_DIR");
  return std::string(chosen != nullptr && *chosen != '\0' ? chosen : "/tmp") + "/rurarove-bench";
}

// An image of `size` bytes: the tests' stand-in image of 4 KiB, then a hole.
std::string imageFile(const std::string &name, off_t size) {
  std::string path = workFolder() + "/" + name;
  const std::vector<unsigned char> head = makeImage(4096);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
      ::ftruncate(fd, size) != 0 || ::close(fd) != 0) {
    std::abort();
  }
  return path;
}

// Runs `program image` with the answers on standard input and its output thrown away.
void runDialogue(benchmark::State &state, const char *program, off_t imageSize) {
  const std::string work = workFolder();
  ::mkdir(work.c_str(), 0755);
  const std::string image = imageFile(std::to_string(imageSize) + ".bin", imageSize);
  const std::string answers = work + "/answers.txt";
  const int fd = ::open(answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, "05\n2\n\n", 6) != 6 || ::close(fd) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char *argv[] = {const_cast<char *>(program), const_cast<char *>(image.c_str()), nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    if (::posix_spawn(&child, program, &actions, nullptr, argv, environ) != 0 ||
        ::waitpid(child, &status, 0) != child || status != 0) {
      state.SkipWithError("the program did not run");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  ::unlink(image.c_str());
  ::unlink(answers.c_str());
  ::rmdir(work.c_str());
}

constexpr off_t Small = 4096;
constexpr off_t Large = off_t{8} << 30;

} // namespace

BENCHMARK_CAPTURE(runDialogue, rurarove_4KiB, RURAROVE_PROGRAM, Small)->UseRealTime();
BENCHMARK_CAPTURE(runDialogue, rurarove_8GiB, RURAROVE_PROGRAM, Large)->UseRealTime();
BENCHMARK_CAPTURE(runDialogue, reference_4KiB, REFERENCE_PROGRAM, Small)->UseRealTime();
BENCHMARK_CAPTURE(runDialogue, reference_8GiB, REFERENCE_PROGRAM, Large)->UseRealTime();

BENCHMARK_MAIN();
