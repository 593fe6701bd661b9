#!/usr/bin/env bash
# Compile and link launcher that records CPU time: runs the command and, when
# VI_STEP_CPU_LOG names a file, appends "<user+sys s>\t<tree>/<output>" to it (the
# file after -o, in the build tree the step runs in). scripts/env.sh's configure puts it in front of the compiler
# and the linker when VI_STEP_CPU_LOG is set; scripts/ci-time.sh reads it.
if [ -z "${VI_STEP_CPU_LOG:-}" ]; then
  exec "$@"
fi
out=?
prev=
for a in "$@"; do
  if [ "$prev" = -o ]; then
    out=$a
  fi
  prev=$a
done
t=$(mktemp)
status=0
/usr/bin/time -f '%U %S' -o "$t" "$@" || status=$?
awk -v o="${PWD##*/}/$out" 'END { printf "%.2f\t%s\n", $1 + $2, o }' "$t" >>"$VI_STEP_CPU_LOG"
rm -f "$t"
exit "$status"
