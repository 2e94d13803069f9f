/* The dialogue's work done with direct system calls and nothing else: the floor that
 * rurarove's cost is measured against. Piped answers only; it reads them in one request. Like
 * rurarove, it checks the header again before each byte and syncs each byte, since a sound
 * program must. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const unsigned char signature[42] = "MS SONIC\245THE\245HEDGEHOG.2 Ver0.00 1991/12/05";

static void say(const char *text) {
  if (write(1, text, strlen(text)) < 0) {
    exit(0);
  }
}

/* Parses a hex number at *at and moves past the end of its line. */
/* The header is still there, and the byte at `offset` reaches the disk. */
static int put(int fd, const char *path, unsigned char value, off_t offset) {
  unsigned char block[42];
  struct stat open, named;
  return pread(fd, block, 42, 192) == 42 && memcmp(block, signature, 42) == 0 &&
         fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_ino == named.st_ino &&
         open.st_dev == named.st_dev && pwrite(fd, &value, 1, offset) == 1 && fdatasync(fd) == 0;
}

static int hex(const char **at, unsigned char *value) {
  char *end = NULL;
  unsigned long number = strtoul(*at, &end, 16);
  if (end == *at) {
    return 0;
  }
  *value = (unsigned char)number;
  *at = strchr(end, '\n') ? strchr(end, '\n') + 1 : end + strlen(end);
  return 1;
}

int main(int argc, char **argv) {
  char input[4096] = {0};
  unsigned char block[42];
  unsigned char zone = 0, act = 0;
  const char *at = input;
  say("Rurarove - by Dadirezid\n\n");
  int fd = argc > 1 ? open(argv[1], O_RDWR) : -1;
  if (fd < 0 || pread(fd, block, 42, 192) != 42 || memcmp(block, signature, 42) != 0) {
    say(" -> Error\n");
  } else {
    say(" -> Type in a two digit hex value to set as the zone ID: ");
    if (read(0, input, sizeof input - 1) > 0 && hex(&at, &zone) && put(fd, argv[1], zone, 1355)) {
      say(" -> Type in a two digit hex value to set as the act ID: ");
      if (hex(&at, &act) && put(fd, argv[1], act, 1360)) {
        /* both written */
      }
    }
  }
  if (fd >= 0 && close(fd) != 0) {
    say(" -> Error\n");
  }
  say("\nPress enter key to exit...\n");
  return 0;
}
