// Platform, Windows (msvcrt and the console API): process start-up, opening, sizing, syncing
// and checking the image file, and waiting on a console window.
#include "Platform.h"

#include <io.h>
#include <share.h>
#include <windows.h>

namespace {

HANDLE handleOf(std::FILE *file) {
  // msvcrt hands out an OS handle as an integer; turning it back is the documented way.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

} // namespace

// Nothing to guard: msvcrt marks descriptors 0, 1 and 2 as open at start even when the
// program has no standard handles, so _wfopen never hands one of them to the image.
void prepareProcess() {}

// Shared as msvcrt shares it, for reading and writing by others: denying them write access would
// refuse the ROM whenever a hex editor or an emulator holds it open, as people patch it. A rewrite
// in place meanwhile is caught by the checks before and after each byte instead.
std::FILE *openForUpdate(const PathChar *path) {
  return _wfopen(path, L"r+b");
}

// Shared for reading and writing, as msvcrt's own r+b open is: the image itself is still open
// for writing, and an open that denied that would fail against it. Windows gives a program no
// way to drop a file's cached pages short of unbuffered, sector-sized reads, and a file server
// keeps its clients' caches in step itself; only the name is read, never the held file.
std::FILE *openForReading(const PathChar *path, std::FILE * /*held*/) {
  return _wfsopen(path, L"rb", _SH_DENYNO);
}

std::optional<std::int64_t> fileSize(std::FILE *file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handleOf(file), &size) == 0) {
    return std::nullopt;
  }
  return std::int64_t{size.QuadPart};
}

// _commit is FlushFileBuffers on the descriptor's handle.
bool syncFile(std::FILE *file) {
  return _commit(_fileno(file)) == 0;
}

// Windows offers programs no sync of a folder: FlushFileBuffers takes a file, or a whole volume
// and then only for administrators. NTFS keeps a folder's changes, a rename among them, in its
// own journal, which it writes on its own schedule; there is nothing more a program can ask.
bool syncFolder(const PathChar * /*path*/) {
  return true;
}

// The same volume and file index: the name leads to this very file. msvcrt opens the file
// without delete sharing, so no Windows program on this computer can rename or delete it; a
// file server changed from its own side, or a Linux program under Wine, still can.
bool isStillAt(std::FILE *file, const PathChar *path) {
  BY_HANDLE_FILE_INFORMATION open{};
  if (GetFileInformationByHandle(handleOf(file), &open) == 0) {
    return false;
  }
  // Opened for no access at all, only to learn which file it is: no share mode refuses that.
  const HANDLE named = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION there{};
  const bool known = GetFileInformationByHandle(named, &there) != 0;
  (void)CloseHandle(named);
  if (!known) {
    return false;
  }
  // Some volumes (network shares among them) give neither a serial number nor a file index:
  // there is nothing to compare, and the read-back after the write decides alone.
  if (open.dwVolumeSerialNumber == 0 && open.nFileIndexHigh == 0 && open.nFileIndexLow == 0) {
    return true;
  }
  return open.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
         open.nFileIndexHigh == there.nFileIndexHigh && open.nFileIndexLow == there.nFileIndexLow;
}

// After Ctrl-Z, msvcrt answers end of input for good, even after clearerr; the console
// itself still waits for a fresh Enter.
ConsoleWait awaitConsoleLine(std::FILE *in) {
  const HANDLE console = handleOf(in);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
    return ConsoleWait::Gone;
  }
  wchar_t line[256];
  DWORD read = 0;
  if (ReadConsoleW(console, line, sizeof line / sizeof line[0], &read, nullptr) == 0) {
    return ConsoleWait::Gone;
  }
  return read > 0 ? ConsoleWait::Typed : ConsoleWait::Ended;
}
