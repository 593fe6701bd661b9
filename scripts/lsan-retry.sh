#!/bin/sh
# Runs a test program under AddressSanitizer. LeakSanitizer stops every thread
# at exit through a tracer, which now and then crashes on the in-process JVM's
# threads ("Tracer caught signal 11"): that run's leak check is lost, so the
# program runs again, at most five times in all. Any other failure stands as
# it is. The output goes through as it comes, so a run stopped by ctest's
# time limit still shows how far it got. The tracer also crashes on a
# dynamic-TLS record of a loaded library that it misreads (then the same
# program crashes every time): the next runs keep no dynamic-TLS records
# (intercept_tls_get_addr=0); the leak check itself stays.
out=$(mktemp) || exit 1
status=$(mktemp) || exit 1
tries=1
while :; do
    { "$@"; echo $? >"$status"; } 2>&1 | tee "$out"
    rc=$(cat "$status")
    rc=${rc:-1}
    if [ "$rc" -eq 0 ] || [ "$tries" -ge 5 ] || ! grep -q "Tracer caught signal" "$out"; then
        break
    fi
    tries=$((tries + 1))
    if grep -q "LeakSanitizer does not work under ptrace" "$out"; then
        export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
    fi
    echo "lsan-retry: the leak checker's tracer crashed at exit; running the program again"
done
rm -f "$out" "$status"
exit "$rc"
