#!/usr/bin/env bash
# Measures what one run of rurarove costs, against the C reference that makes the same system
# calls directly: time of a whole piped dialogue (4 KiB and 8 GiB sparse images), peak memory,
# and the system calls made on the image's file descriptor.
# Usage: bench/run.sh [BUILD_DIR [SCRATCH_DIR]]   (default build/default and /tmp; build it
# first). The images lie in SCRATCH_DIR: each byte is synced, so its file system counts.
set -euo pipefail
build=${1:-build/default}
scratch=${2:-/tmp}
tool=$build/rurarove
reference=$build/bench/reference
work=$(mktemp -d -p "$scratch")
export RURAROVE_BENCH_DIR=$work
trap 'rm -rf "$work"' EXIT

# A 4 KiB image: the end-to-end tests' fixture.
python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); import dialogue_cases
open(sys.argv[2], "wb").write(dialogue_cases.make_image(4096))' "$(dirname "$0")/../tests" "$work/image.bin"
printf '05\n2\n\n' > "$work/answers.txt"

echo "== time of one whole dialogue (real time, mean of 5 repetitions), images in $scratch ($(stat -f -c %T "$scratch"))"
"$build/bench/dialogue_bench" --benchmark_min_time=2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true 2>/dev/null | grep -E '_mean|Benchmark'

echo "== peak memory, KiB (largest of 10 runs)"
for program in "$tool" "$reference"; do
  for _ in $(seq 10); do
    /usr/bin/time -f %M "$program" "$work/image.bin" < "$work/answers.txt" 2>&1 >/dev/null
  done | sort -n | tail -n 1 | sed "s|^|$(basename "$program"): |"
done

echo "== system calls on the image's file descriptor"
strace -qq -e trace=desc -o "$work/trace.txt" "$tool" "$work/image.bin" < "$work/answers.txt" >/dev/null
# The image's own open is the first; later opens of its path are the read-backs, each on a
# descriptor of its own.
fd=$(sed -n 's/.*openat(AT_FDCWD, "[^"]*image.bin", [^)]*) *= *\([0-9]*\).*/\1/p' "$work/trace.txt" | head -n 1)
# From the image's open on: the loader used the same descriptor number before it.
awk '/image\.bin/ { seen = 1 } seen' "$work/trace.txt" |
  grep -E "^[a-z0-9_]+\((${fd}[,)]|AT_FDCWD, \"[^\"]*image.bin\")" | tee "$work/calls.txt"
echo "count: $(wc -l < "$work/calls.txt")"
