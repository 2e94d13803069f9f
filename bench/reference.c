/* The dialogue's work done with direct system calls and nothing else: the floor that
 * rurarove's cost is measured against. Piped answers only; it reads them in one request. Like
 * rurarove, before each byte it checks the header again, that the file is no shorter than it
 * was and that the path still names it; it syncs each byte and reads it back through the path,
 * since a sound program must. */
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

/* The header is still there, the file no shorter than *size and still the one the path
 * names; the byte at `offset` reaches the disk, and a fresh open of the path reads it back. */
static int put(int fd, const char *path, off_t *size, unsigned char value, off_t offset) {
  unsigned char block[42];
  unsigned char back = 0;
  struct stat held, named;
  int again = -1, found = 0;
  if (pread(fd, block, 42, 192) != 42 || memcmp(block, signature, 42) != 0 ||
      fstat(fd, &held) != 0 || held.st_size < *size || stat(path, &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev ||
      pwrite(fd, &value, 1, offset) != 1 || fdatasync(fd) != 0) {
    return 0;
  }
  if (*size < offset + 1) {
    *size = offset + 1;
  }
  again = open(path, O_RDONLY);
  found = again >= 0 && pread(again, block, 42, 192) == 42 && memcmp(block, signature, 42) == 0 &&
          pread(again, &back, 1, offset) == 1 && back == value;
  if (again >= 0) {
    (void)close(again);
  }
  return found;
}

/* Parses a hex number at *at and moves past the end of its line. */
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
  struct stat recognised;
  say("Rurarove - by Dadirezid\n\n");
  int fd = argc > 1 ? open(argv[1], O_RDWR) : -1;
  if (fd < 0 || pread(fd, block, 42, 192) != 42 || memcmp(block, signature, 42) != 0 ||
      fstat(fd, &recognised) != 0) {
    say(" -> Error\n");
  } else {
    say(" -> Type in a two digit hex value to set as the zone ID: ");
    if (read(0, input, sizeof input - 1) > 0 && hex(&at, &zone) &&
        put(fd, argv[1], &recognised.st_size, zone, 1355)) {
      say(" -> Type in a two digit hex value to set as the act ID: ");
      if (hex(&at, &act) && put(fd, argv[1], &recognised.st_size, act, 1360)) {
        /* both written */
      }
    }
  }
  /* Each byte was synced, so a failed close has lost nothing. */
  if (fd >= 0) {
    (void)close(fd);
  }
  say("\nPress enter key to exit...\n");
  return 0;
}
