#!/bin/sh
# Runs a test program under AddressSanitizer. LeakSanitizer stops every thread
# at exit through a tracer, which now and then crashes on the in-process JVM's
# threads ("Tracer caught signal 11"): that run's leak check is lost, so the
# program runs again, at most three times in all. Any other failure stands as
# it is.
out=$(mktemp) || exit 1
tries=1
while :; do
    "$@" >"$out" 2>&1
    rc=$?
    cat "$out"
    if [ "$rc" -eq 0 ] || [ "$tries" -ge 3 ] || ! grep -q "Tracer caught signal" "$out"; then
        break
    fi
    tries=$((tries + 1))
    echo "lsan-retry: the leak checker's tracer crashed at exit; running the program again"
done
rm -f "$out"
exit "$rc"
