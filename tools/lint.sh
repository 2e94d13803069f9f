#!/usr/bin/env bash
# Formatting and static analysis of the project's own code, every language of it, as CI runs
# them; any finding fails: shellcheck (the shell scripts) and pyflakes (the Python), then
# clang-format (.clang-format), clang-tidy (.clang-tidy: the program, its tests, the fuzz
# targets, the benchmark, the page's C++ and the Windows platform file as mingw-w64 compiles
# it) and cppcheck. clang-tidy reads the compile commands of the builds that compile each file,
# so those presets are configured first; nothing is built.
# Usage: tools/lint.sh   (needs tools/packages/lint.txt, beyond the quick test's lists)
set -euo pipefail
cd "$(dirname "$0")/.."

# Even with --quiet, clang-tidy counts on standard error the warnings it was told to leave out
# (those in system headers): a count alone looks like a finding, so it goes; the rest is kept.
tidy() {
  local said status=0
  said=$(clang-tidy --quiet "$@" 2>&1) || status=$?
  said=$(grep -vE '^[0-9]+ warnings? generated\.$' <<<"$said" || true)
  if [ -n "$said" ]; then
    printf '%s\n' "$said"
  fi
  return "$status"
}

shellcheck .ci/install .ci/run bench/*.sh cmake/*.sh tools/*.sh
pyflakes3 cmake/*.py doc/*.py tests/*.py tests/web/*.py tools/*.py web/*.py

for preset in default fuzz web windows-x64; do
  cmake --preset "$preset" >/dev/null
done

clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h fuzz/*.cpp fuzz/*.h \
  bench/*.cpp bench/*.c web/*.cpp
portable=(src/RomImage.cpp src/Console.cpp src/ZidiVazEru.cpp)
tidy -p build/default "${portable[@]}" src/PlatformPosix.cpp tests/*.cpp bench/*.cpp
tidy -p build/fuzz fuzz/*.cpp
# The page's code as Emscripten compiles it: for WebAssembly, with Emscripten's own headers.
tidy -p build/web --extra-arg=--target=wasm32-unknown-emscripten \
  --extra-arg=--sysroot=/usr/share/emscripten/cache/sysroot web/*.cpp
# The Windows branch of the platform code, as mingw-w64 compiles it. clang-tidy does not find
# Debian's mingw C++ headers by itself (their folder is 12-posix), so they are named.
mingw_cxx=$(echo /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
tidy -p build/windows-x64 --extra-arg=--target=x86_64-w64-mingw32 \
  --extra-arg=-isystem"$mingw_cxx" --extra-arg=-isystem"$mingw_cxx/x86_64-w64-mingw32" \
  "${portable[@]}" src/PlatformWindows.cpp
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 -q src/ web/
echo "static checks: clean"
