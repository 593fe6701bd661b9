#!/bin/sh
# Runs a test program under AddressSanitizer. LeakSanitizer stops every thread
# at exit through a tracer, which now and then crashes on the in-process JVM's
# threads ("Tracer caught signal 11"): that run's leak check is lost, so the
# program runs once more. Any other failure stands as it is.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -ne 0 ] && grep -q "Tracer caught signal" "$out"; then
    rm -f "$out"
    echo "lsan-retry: the leak checker's tracer crashed at exit; running the program again"
    "$@"
    exit $?
fi
rm -f "$out"
exit "$rc"
