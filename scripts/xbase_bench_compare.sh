#!/usr/bin/env bash
# xbase_bench_compare.sh OLD_BENCH NEW_BENCH [ROUNDS] [ROWS]
# Runs two builds of xbase_bench by turns on the same machine (ROUNDS rounds, 5 by
# default; each round the other one goes first) and prints, for the plain append, the
# indexed append and the reindex, the median of each build, the ratio new / old, and
# the median floor of the same runs with each build's ratio to it. A build whose bench
# does not time a floor is set beside the other's, measured in the same rounds.
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: xbase_bench_compare.sh OLD_BENCH NEW_BENCH [ROUNDS] [ROWS]" >&2
  exit 2
fi
old=$1 new=$2 rounds=${3:-5} rows=${4:-100000}
work=$(mktemp -d "${TMPDIR:-/tmp}/xbase_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

run() {  # run NAME BINARY ROUND: keeps "phase<TAB>seconds" lines of one run
  "$2" "$work/tables" "$rows" | awk -v name="$1" '
    / s +[0-9]+ rows\/s$/ {
      phase = $0; sub(/ +[0-9.]+ s +[0-9]+ rows\/s$/, "", phase)
      n = split($0, f, " "); print name "\t" phase "\t" f[n - 3]
    }' >>"$work/times"
  rm -rf "$work/tables"
}

for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then run old "$old"; run new "$new"; else run new "$new"; run old "$old"; fi
  echo "round $r of $rounds done" >&2
done

awk -F'\t' '
  function median(key,    n, i, j, t, v) {
    n = count[key]
    if (n == 0) return -1
    for (i = 1; i <= n; ++i) v[i] = value[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { key = $1 SUBSEP $2; value[key, ++count[key]] = $3; any[$2] = 1 }
  END {
    split("append|index: append|index: reindex", phases, "|")
    split("floor: append calls|floor: system calls|floor: reindex calls", floors, "|")
    printf "%-16s %9s %9s %9s   %-21s %9s %9s %9s\n", "phase", "old s", "new s", "new/old", "floor", "floor s", "old/flr", "new/flr"
    for (p = 1; p <= 3; ++p) {
      o = median("old" SUBSEP phases[p]); n = median("new" SUBSEP phases[p])
      # The floor of both builds runs together: they time the same system calls.
      delete pooled; m = 0
      for (b = 1; b <= 2; ++b) {
        k = (b == 1 ? "old" : "new") SUBSEP floors[p]
        for (i = 1; i <= count[k]; ++i) pooled[++m] = value[k, i]
      }
      delete count["floor"]; for (i = 1; i <= m; ++i) value["floor", i] = pooled[i]; count["floor"] = m
      f = median("floor")
      printf "%-16s %9.3f %9.3f %9.2f   %-21s %9.3f %9.2f %9.2f\n", phases[p], o, n, (o > 0 ? n / o : 0), floors[p], f, (f > 0 ? o / f : 0), (f > 0 ? n / f : 0)
    }
  }' "$work/times"
