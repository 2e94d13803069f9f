/* The dialogue's work done with direct system calls and nothing else: the floor that
 * rurarove's cost is measured against. Piped answers only; it reads them in one request. Like
 * rurarove, before each byte it checks the header and the bytes written before it again, that
 * the file is no shorter than it was and that the path still names it; after it, it syncs the
 * byte and the folder that holds the name, checks the size again and reads the header and every
 * byte written back through the path, uncached, since a sound program must. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Messages.h"
#include "RomLayout.h"

/* The bytes written so far: the zone ID, then the act ID. */
static unsigned char written[2];

/* Where byte number `count` goes (0: the zone ID, 1: the act ID). */
static off_t offset(int count) {
  return count == 0 ? ZoneIdOffset : ActIdOffset;
}

static void say(const char *text) {
  if (write(1, text, strlen(text)) < 0) {
    exit(0);
  }
}

/* The file holds the signature at its offset. */
static int recognised(int fd) {
  unsigned char block[sizeof RomSignature];
  return pread(fd, block, sizeof block, SignatureOffset) == (ssize_t)sizeof block &&
         memcmp(block, RomSignature, sizeof block) == 0;
}

/* The header and the first `count` bytes written are in the file. */
static int holds(int fd, int count) {
  unsigned char byte = 0;
  int i;
  if (!recognised(fd)) {
    return 0;
  }
  for (i = 0; i < count; ++i) {
    if (pread(fd, &byte, 1, offset(i)) != 1 || byte != written[i]) {
      return 0;
    }
  }
  return 1;
}

/* The folder of the file the path resolves to, synced: it holds the name. */
static int sync_folder(const char *path) {
  char resolved[PATH_MAX];
  char *slash = NULL;
  int folder = -1, synced = 0;
  if (realpath(path, resolved) == NULL) {
    return 0;
  }
  slash = strrchr(resolved, '/');
  slash[slash == resolved ? 1 : 0] = '\0';
  folder = open(resolved, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  synced = folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) {
    (void)close(folder);
  }
  return synced;
}

/* Byte number `count` (0: the zone ID, 1: the act ID) reaches the disk, with its name, while the
 * file is still the image it was, and a fresh open of the path reads it back with the others. */
static int put(int fd, const char *path, off_t *size, unsigned char value, int count) {
  struct stat held, named;
  int again = -1, found = 0;
  if (!holds(fd, count) || fstat(fd, &held) != 0 || held.st_size < *size ||
      stat(path, &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev ||
      pwrite(fd, &value, 1, offset(count)) != 1 || fdatasync(fd) != 0) {
    return 0;
  }
  written[count] = value;
  if (*size < offset(count) + 1) {
    *size = offset(count) + 1;
  }
  if (!sync_folder(path) || fstat(fd, &held) != 0 || held.st_size < *size) {
    return 0;
  }
  again = open(path, O_RDONLY | O_NONBLOCK);
  found = again >= 0 && fstat(again, &named) == 0 && S_ISREG(named.st_mode) &&
          posix_fadvise(again, 0, 0, POSIX_FADV_DONTNEED) == 0 && holds(again, count + 1);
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
  unsigned char zone = 0, act = 0;
  const char *at = input;
  struct stat found;
  say(Banner);
  int fd = argc > 1 ? open(argv[1], O_RDWR) : -1;
  if (fd < 0 || !recognised(fd) || fstat(fd, &found) != 0) {
    say(fd < 0 ? CannotOpen : WrongImage);
  } else {
    say(ZonePrompt);
    if (read(0, input, sizeof input - 1) > 0 && hex(&at, &zone) &&
        put(fd, argv[1], &found.st_size, zone, 0)) {
      say(ActPrompt);
      if (hex(&at, &act) && put(fd, argv[1], &found.st_size, act, 1)) {
        /* both written */
      }
    }
  }
  /* Each byte was synced, so a failed close has lost nothing. */
  if (fd >= 0) {
    (void)close(fd);
  }
  say(EndPrompt);
  return 0;
}
