// Tests of RomImage on small fixture files made here: recognition, patching, open failures.
#include "RomImage.h"
#include "StandInImage.h"
#include "TemporaryPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// It owns its stream: a copy could close it twice.
static_assert(!std::is_copy_constructible_v<RomImage> && !std::is_copy_assignable_v<RomImage>);
static_assert(std::is_nothrow_move_constructible_v<RomImage>);

namespace {

class RomImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = temporaryPath("rurarove-test");
    fs::remove_all(dir);
    fs::create_directory(dir);
    path = dir / "image.bin";
  }
  void TearDown() override {
    fs::remove_all(dir);
  }

  void writeFile(const Bytes &bytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  Bytes readFile() const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir;
  fs::path path;
};

struct RecognitionCase {
  const char *name;
  Bytes image;
  bool recognised;
};

Bytes withByte(Bytes image, std::size_t at, unsigned char value) {
  image[at] = value;
  return image;
}

TEST_F(RomImageTest, RecognisesOnlyTheExactBlockAtItsOffset) {
  const std::size_t block = static_cast<std::size_t>(SignatureOffset);
  const std::size_t end = block + SignatureLength;
  const RecognitionCase cases[] = {
      {"exact block in a larger image", makeImage(4096), true},
      {"exact block ending the file", makeImage(end), true},
      {"lower-case letter", withByte(makeImage(4096), block + 3, 's'), false},
      {"space for the first 0xA5", withByte(makeImage(4096), block + 8, ' '), false},
      {"full stop for the second 0xA5", withByte(makeImage(4096), block + 12, '.'), false},
      {"different date", withByte(makeImage(4096), end - 1, '6'), false},
      {"first byte off", withByte(makeImage(4096), block, 'm'), false},
      // 233 bytes whose last 41 are the start of the signature.
      {"file ends one byte inside the block", makeImage(end - 1), false},
      {"empty file", Bytes{}, false},
      {"block one byte early", makeImage(4096, SignatureOffset - 1), false},
      {"block one byte late", makeImage(4096, SignatureOffset + 1), false},
  };
  for (const RecognitionCase &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.image);
    std::optional<RomImage> image = RomImage::open(path.c_str());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->hasSignature(), c.recognised);
    EXPECT_TRUE(image->close());
    EXPECT_EQ(readFile(), c.image) << "recognition must not change the file";
  }
}

// A recognised image patched: the two bytes written (their low eight bits), nothing else
// changed, a longer file's length kept and a short one lengthened with zero bytes; writing the
// same values a second time gives the same file.
TEST_F(RomImageTest, PatchWritesTheTwoBytesAndNothingElse) {
  struct PatchCase {
    const char *name;
    Bytes before;
    std::uint32_t zone;
    std::uint32_t act;
  };
  const PatchCase cases[] = {
      {"a larger image keeps its length", makeImage(4096), 0x05, 0x1202},
      {"a short image is lengthened with zero bytes", makeImage(300), 0xAB, 0xFF},
  };
  for (const PatchCase &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.before);
    Bytes expected = c.before;
    expected.resize(std::max<std::size_t>(expected.size(), ActIdOffset + 1), 0x00);
    expected[ZoneIdOffset] = static_cast<unsigned char>(c.zone & 0xFFU);
    expected[ActIdOffset] = static_cast<unsigned char>(c.act & 0xFFU);
    for (int round = 0; round < 2; ++round) {
      std::optional<RomImage> image = RomImage::open(path.c_str());
      ASSERT_TRUE(image.has_value());
      ASSERT_TRUE(image->hasSignature());
      EXPECT_TRUE(image->writeByte(ZoneIdOffset, c.zone));
      EXPECT_TRUE(image->writeByte(ActIdOffset, c.act));
      EXPECT_TRUE(image->close());
      EXPECT_EQ(readFile(), expected) << "round " << round;
    }
  }
}

// Another program changes the file's length while a prompt waits. Cut shorter since it was
// recognised, it is not written even where it still holds the block: writing past its new end
// would fill what was cut with zero bytes. Grown, it is written as usual.
TEST_F(RomImageTest, AFileCutShorterSinceItWasRecognisedIsNotWritten) {
  struct LengthCase {
    const char *name;
    std::uintmax_t length;
    bool written;
  };
  const LengthCase cases[] = {
      {"cut to 300 bytes, the block still in it", 300, false},
      {"one byte shorter", 4095, false},
      {"the same length", 4096, true},
      {"grown", 8192, true},
  };
  for (const LengthCase &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(makeImage(4096));
    std::optional<RomImage> image = RomImage::open(path.c_str());
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(image->hasSignature());
    fs::resize_file(path, c.length);
    Bytes expected = readFile();
    EXPECT_EQ(image->writeByte(ZoneIdOffset, 0x05), c.written);
    EXPECT_TRUE(image->close());
    if (c.written) {
      expected[ZoneIdOffset] = 0x05;
    }
    EXPECT_EQ(readFile(), expected);
  }
}

TEST_F(RomImageTest, OpenFailsOnMissingFileAndDirectoryWithoutCreatingAnything) {
  EXPECT_FALSE(RomImage::open((dir / "missing.bin").c_str()).has_value());
  EXPECT_FALSE(fs::exists(dir / "missing.bin"));
  EXPECT_FALSE(RomImage::open(dir.c_str()).has_value());
  EXPECT_FALSE(RomImage::open(fs::path().c_str()).has_value());
  EXPECT_TRUE(fs::is_empty(dir));
}

#ifndef _WIN32
// Runs `body` in a forked child, which may change its process as it likes (its descriptors, its
// user); the child's exit status, which `body` gives, or -1 where the child did not run to it.
template <typename Body> int exitOfChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Opens `path` in a child that has dropped root, so that file permissions really apply.
bool opensAsUnprivilegedUser(const fs::path &path) {
  const int status = exitOfChild([&path] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return 2;
    }
    std::optional<RomImage> image = RomImage::open(path.c_str());
    return image && image->close() ? 0 : 1;
  });
  EXPECT_NE(status, -1) << "the unprivileged child did not run";
  EXPECT_NE(status, 2) << "could not drop privileges";
  return status == 0;
}

TEST_F(RomImageTest, ReadOnlyFileFailsAtOpenEvenWhenItIsTheImage) {
  const Bytes before = makeImage(4096);
  writeFile(before);
  // The unprivileged user owns the file and may reach it: only its mode can deny the write.
  ASSERT_EQ(::chmod(dir.string().c_str(), 0755), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(opensAsUnprivilegedUser(path)) << "control: the writable file must open";
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(opensAsUnprivilegedUser(path));
  EXPECT_EQ(readFile(), before);
}

// A stream whose every write fails, as a full disk or an I/O error makes it.
std::FILE *failingStream() {
  cookie_io_functions_t io{};
  io.write = [](void *, const char *, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  io.seek = [](void *, off64_t *, int) { return 0; };
  return ::fopencookie(nullptr, "r+", io);
}

// A byte still buffered when the file is closed fails there: close must say so. (A failed
// write or sync in writeByte is shown on the real program, under strace's fault injection.)
TEST(RomImageFaultTest, AFailedCloseIsReported) {
  std::FILE *file = failingStream();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(std::fputc(0x05, file), EOF) << "the byte must wait in the buffer";
  EXPECT_FALSE(RomImage(file, nullptr).close());
}

// Should a standard descriptor be closed with no null device to fill it, the image would
// take its place and the console would read or write it: open refuses such a descriptor, and
// closes the image again, so that nothing is held.
TEST_F(RomImageTest, ImageIsNeverOpenedAsAStandardStream) {
  const Bytes before = makeImage(4096);
  writeFile(before);
  for (const int closed : {STDIN_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(closed);
    const int status = exitOfChild([this, closed] {
      ::close(closed);
      std::optional<RomImage> image = RomImage::open(path.c_str());
      const bool free = ::fcntl(closed, F_GETFD) == -1 && errno == EBADF;
      return image.has_value() ? 1 : free ? 0 : 2;
    });
    ASSERT_NE(status, -1) << "the child did not run";
    EXPECT_NE(status, 1) << "the image was opened as a standard stream";
    EXPECT_NE(status, 2) << "the refused image is still open";
    EXPECT_EQ(readFile(), before);
  }
}

// What a descriptor leads to: its device and inode, or nothing where it is not open.
std::optional<std::pair<dev_t, ino_t>> leadsTo(int fd) {
  struct stat open {};
  if (::fstat(fd, &open) != 0) {
    return std::nullopt;
  }
  return std::make_pair(open.st_dev, open.st_ino);
}

// The process's start fills each closed standard descriptor with the null device, one open
// each, and opens nothing for those that are open: nothing else is held or replaced.
TEST(ProcessStartTest, EachClosedStandardStreamGetsTheNullDeviceAndNothingElse) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  constexpr int Highest = 64; // above anything this test process holds
  for (const std::vector<int> &closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    const int status = exitOfChild([&closed] {
      for (const int fd : closed) {
        ::close(fd);
      }
      std::vector<std::optional<std::pair<dev_t, ino_t>>> before;
      for (int fd = 0; fd <= Highest; ++fd) {
        before.push_back(leadsTo(fd));
      }
      prepareProcess();
      struct stat null {};
      bool right = ::stat("/dev/null", &null) == 0;
      for (int fd = 0; fd <= Highest; ++fd) {
        const bool filled = std::find(closed.begin(), closed.end(), fd) != closed.end();
        right = right && leadsTo(fd) == (filled ? std::make_pair(null.st_dev, null.st_ino)
                                                : before[static_cast<std::size_t>(fd)]);
      }
      return right ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
  }
}
#endif

} // namespace
