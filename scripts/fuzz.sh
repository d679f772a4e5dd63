#!/usr/bin/env bash
# Runs every fuzz target (or those named in FUZZ_TARGETS) over its corpus for a short
# while (FUZZ_SECONDS each). A crash, a sanitizer report or a broken oracle fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
ls "$root"/fuzz/*_fuzz.cpp >/dev/null 2>&1 || { echo "fuzz: no targets"; exit 0; }
"$root/scripts/build.sh" fuzz
# Every sanitizer report ends the target's run with a failure, undefined behaviour too.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
findings=$(mktemp -d)
work=""
trap 'if [ -n "$work" ]; then rm -rf "$work"; fi' EXIT
targets=${FUZZ_TARGETS:-$(cd "$root/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')}
for name in $targets; do
  corpus="$root/fuzz/corpus/$name"
  # The corpus copy and the target's own temporary folder, removed however it ends.
  work=$(mktemp -d)
  mkdir -p "$corpus" "$work/corpus" "$work/tmp"
  cp -r "$corpus"/. "$work/corpus"/ 2>/dev/null || true
  echo "fuzz: $name for ${seconds}s"
  # Findings are kept outside the tree; the run fails on the first one.
  if ! TMPDIR="$work/tmp" "$root/build/fuzz/bin/$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" "$work/corpus" >"$findings/$name.log" 2>&1; then
    tail -n 40 "$findings/$name.log"
    echo "fuzz: $name found a problem; its input is in $findings"
    exit 1
  fi
  tail -n 1 "$findings/$name.log"
  if [ -n "$(ls -A "$work/tmp")" ]; then
    echo "fuzz: $name left files in its temporary folder:"; ls -A "$work/tmp"; exit 1
  fi
  rm -rf "$work"
  work=""
done
rm -rf "$findings"
echo "fuzz: no findings"
