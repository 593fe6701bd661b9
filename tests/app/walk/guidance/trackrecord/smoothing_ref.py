#!/usr/bin/env python3
"""Reference model of the trip statistics' altitude smoothing, written from its rules.

  smoothing_ref.py altitude ACCURACY H1 H2 ...  -> one line per sample: smoothed climb reference
"""
import sys


def trimmed(samples, count):
    if count == 1:
        return samples[0]
    if count == 2:
        return (samples[0] + samples[1]) / 2
    largest, smallest = max(samples[0], 0), min(samples[0], 32767)
    s = 0.0
    for v in samples[:count]:
        s += v
        largest, smallest = max(largest, v), min(smallest, v)
    return (s - largest - smallest) / (count - 2)


def altitude(accuracy, heights):
    samples, count, nxt = [0.0] * 4, 0, 0
    smoothed = climb = ref = wsum = 0.0
    wcount = 0
    for h in heights:
        slot = 0 if nxt > 3 else nxt
        nxt = slot + 1
        if smoothed > 1:
            h = min(max(h, smoothed - 5), smoothed + 5)
        samples[slot] = h
        count = min(count + 1, 4)
        smoothed = trimmed(samples, count)
        if count == 4 and accuracy < 35 and wcount <= 7:
            wsum += smoothed
            wcount += 1
        if wcount > 7:
            a = wsum / wcount
            wsum, wcount = 0.0, 0
            if a > 1:
                if ref < 1:
                    ref = a
                elif ref > 1 and a > ref + 1.8:
                    climb += (a - ref) * 0.25
                    ref = a - 0.45
                elif ref > 1 and ref > a + 1.8:
                    ref = a + 0.45
        print('%.6f %.6f %.6f' % (smoothed, climb, ref))


if __name__ == '__main__':
    altitude(float(sys.argv[2]), [float(v) for v in sys.argv[3:]])
