// Platform: the few things that differ between Windows, POSIX systems and a web page, declared
// here once so that the dialogue and the image code are the same on every platform. Each
// platform has one source file, chosen by the build: PlatformWindows.cpp, PlatformPosix.cpp,
// and the page's web/PlatformWeb.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#ifdef _WIN32

// Windows file names are UTF-16. Narrowed to the ANSI code page, a name with characters
// outside it (Japanese, accented, emoji) no longer opens, so paths stay wide from the
// command line to the open call. The program is linked with -municode to start at wmain.
using PathChar = wchar_t;
#define ENTRY_POINT wmain

#else

using PathChar = char;
#define ENTRY_POINT main

#endif

// Makes the process safe to run however it was started, before it opens anything: no closed
// standard stream for the image to take the place of, no signal that kills it in mid-run.
void prepareProcess();

// Opens an existing file for reading and writing, binary, without truncating or creating it.
std::FILE *openForUpdate(const PathChar *path);

// Opens the file at `path` again, for reading only, binary: to see what the name gives a
// program that opens it now, while `held`, the file opened for update, is still open. Null when
// the name leads to no regular file (a pipe, device or folder put there gives null at once,
// never a wait). Where the system keeps cached pages of the file, they are dropped first, so
// that what is read is what the file system holds. Where only permission to read the name is
// lacking and the system can vouch that the name still leads to `held`, the stream reads
// `held` itself.
std::FILE *openForReading(const PathChar *path, std::FILE *held);

// The open file's size in bytes now, 64-bit on every platform; empty when the system cannot say.
std::optional<std::int64_t> fileSize(std::FILE *file);

// How many times a call that was interrupted (EINTR: a signal, or a file server that answers
// so) is made again before it counts as failed: a stray interruption passes, and a server that
// always answers so cannot keep the run from its end.
constexpr int InterruptedCallRetries = 3;

// Makes what was written to the file durable, on the disk or card itself, not only in the
// system's cache; false when the system could not. The stream must hold no buffered bytes.
bool syncFile(std::FILE *file);

// Makes the name durable as well: syncs the folder that holds the file `path` resolves to, so
// that a rename or copy another program made there just before is on the disk too. False only
// when something may be lost; a folder that cannot be opened or synced for want of permission,
// or on a file system that has no such sync, loses nothing of ours.
bool syncFolder(const PathChar *path);

// Whether `path` still names the open file, as far as the system can tell: false once it was
// renamed over, deleted or replaced, when a write would reach a file that the user's path no
// longer leads to. Some file systems answer for whatever the name leads to now (FUSE, network
// shares), so what is written is read back through the name as well.
bool isStillAt(std::FILE *file, const PathChar *path);

enum class ConsoleWait {
  Typed, // the user pressed Enter
  Ended, // the console answered end of input again (Ctrl-D, Ctrl-Z)
  Gone,  // not an interactive console, or it has gone away: nothing to wait on
};

// Waits, on an interactive console whose input has ended, for a fresh line from the user.
ConsoleWait awaitConsoleLine(std::FILE *in);
