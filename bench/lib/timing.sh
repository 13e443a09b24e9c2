# Sourced by the shell benchmarks (not a benchmark itself): timing a
# command as a whole process and printing rows of the summary table that
# scripts/run-benchmarks gathers.

# Wall seconds of a command, its output dropped; fails when the command
# fails, so that `t=$(seconds ...)` stops a script under `set -e`.
seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# The smaller of two times, the second possibly empty.
best() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a < b ? a : b) }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# met or MISSED: ratio op limit, op "<=" or ">=".
met() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN { print ((op == ">=" ? v >= g : v <= g) ? "met" : "MISSED") }'; }

# One row: measure ours reference ratio op limit; op "-" for a row shown
# beside the goals, without one of its own.
result() {
  if [ "$5" = "-" ]; then
    echo "RESULT|$1|$2|$3|$4|-|-"
  else
    echo "RESULT|$1|$2|$3|$4|$5 $6|$(met "$4" "$5" "$6")"
  fi
}

# A row for a benchmark that could not run here (a short disk).
skipped() { # measure why
  echo "RESULT|$1|$2|-|-|-|SKIPPED"
}
