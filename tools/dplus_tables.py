#!/usr/bin/env python3
"""Fill the unmeasured rows of the DPLUS calibration tables.

The DPLUS amplitude, offset, start-phase and feedback tables were measured at
indices 0..9 and every tenth index (plus the amplitude's peak at 51 and the
phase run at 95..98). This script fills the other rows and prints the four
tables as C++ initialisers for dsp/DplusTables.cpp; the measured rows are
copied through as written. Python 3 standard library only.

    python3 tools/dplus_tables.py > /tmp/tables.txt

Method, per table:
- amplitude: monotone cubic (Fritsch-Carlson / Fritsch-Butland slopes)
  through the measured rows; index 51 is the peak, so its slope is 0 and the
  curve rises into it and falls after it without overshoot.
- offset: the same monotone cubic through the logarithms of the measured rows
  (the offset decays roughly exponentially), minus a saw-tooth of period
  five: zero at each run's start, a fifth of the run's fall on the next
  index, shrinking linearly back to zero at the next run's start. Each run's
  first step is so its largest, as in the measured rows 5..10, and every step
  still falls (checked below).
- phase: 0 outside the runs 16-19, 26-29, 36-39, 46-49, 55-59, 65-69, 75-79,
  85-89. Each run ramps geometrically towards its last index with the growth
  of the measured run 95..98 (about 1.21 per index); the last value of the
  k-th run is 0.00013 x k / 8, so the runs grow with the rate and stay inside
  +-0.000136.
- feedback: the monotone cubic through the measured rows; it stays within a
  few millionths of the straight segments between them (checked below).
"""

import math

LISTED = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99]

# Measured rows as written (strings, so they are copied exactly).
AMP = "0.478249349409 0.479725266536 0.464489177301 0.465302121083 0.489044414302 0.490736171271 0.492065268699 0.493493018138 0.494234281323 0.49541996828 0.496200044423 0.49944034986 0.500401642054 0.500786273521 0.500911233511 0.500746386167 0.499946631017 0.497517376217 0.491076085776 0.4775001377".split()
OFFSET = "0.017640966028 0.0216306178656 0.0363444672935 0.0352062952838 0.0136687547894 0.0115639097273 0.0093656603091 0.00742250499842 0.00652819054687 0.00557704668845 0.00505999986553 0.00181999993907 0.000849000053397 0.000436999977904 0.000230999965619 0.000110000018685 0.0000504000002362 0.0000397999986125 0.0000329000003032 0.000029".split()
PHASE = "0.006862094 0.002515419 -0.006249675 -0.00771226 0.001185146 0.000650661 0.000051931 -0.000120816 -0.000131275 -0.00003358 0 0 0 0 0 0 0 0 0 0".split()
FEEDBACK = "0.0 0.010019988 0.020039991 0.030056719 0.040055489 0.050092233 0.060110779 0.07012942 0.080160002 0.09018 0.100186021 0.200357586 0.300553395 0.400727254 0.500952706 0.601136469 0.701352076 0.801571073 0.901794315 0.991997801".split()
AMP_PEAK = (51, "0.500913843896")
PHASE_TOP = {95: "0.000664335145738", 96: "0.000807740153131", 97: "0.000981867872414", 98: "0.00117747089923"}
PHASE_RUNS = [(16, 19), (26, 29), (36, 39), (46, 49), (55, 59), (65, 69), (75, 79), (85, 89)]


def monotone_cubic (xs, ys):
    """Return f(x) for the shape-preserving piecewise cubic through (xs, ys)."""
    n = len (xs)
    h = [xs[k + 1] - xs[k] for k in range (n - 1)]
    delta = [(ys[k + 1] - ys[k]) / h[k] for k in range (n - 1)]
    d = [0.0] * n
    for k in range (1, n - 1):
        if delta[k - 1] * delta[k] > 0.0:  # weighted harmonic mean, 0 at extrema
            w1 = 2.0 * h[k] + h[k - 1]
            w2 = h[k] + 2.0 * h[k - 1]
            d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k])
    d[0], d[-1] = delta[0], delta[-1]

    def f (x):
        k = max (i for i in range (n - 1) if xs[i] <= x)
        t = (x - xs[k]) / h[k]
        return ((2 * t ** 3 - 3 * t ** 2 + 1) * ys[k] + (t ** 3 - 2 * t ** 2 + t) * h[k] * d[k]
                + (-2 * t ** 3 + 3 * t ** 2) * ys[k + 1] + (t ** 3 - t ** 2) * h[k] * d[k + 1])
    return f


def literal (x):
    """12 significant digits, written without an exponent like the measured rows."""
    digits = max (12 - 1 - math.floor (math.log10 (abs (x))), 1)
    return ("%.*f" % (digits, x)).rstrip ("0")


def fill (listed, curve):
    table = [None] * 100
    for i, text in listed.items():
        table[i] = text
    for i in range (100):
        if table[i] is None:
            table[i] = literal (curve (i))
    return table


def amplitude():
    listed = dict (zip (LISTED, AMP))
    listed[AMP_PEAK[0]] = AMP_PEAK[1]
    xs = sorted (listed)
    return fill (listed, monotone_cubic (xs, [float (listed[x]) for x in xs]))


def offset():
    listed = dict (zip (LISTED, OFFSET))
    log_curve = monotone_cubic (LISTED, [math.log (float (v)) for v in OFFSET])
    smooth = lambda x: math.exp (log_curve (x))

    def saw (i):
        start = 5 * (i // 5)
        end = min (start + 5, 99)
        p, n = i - start, end - start
        return smooth (i) - 0.25 * (smooth (start) - smooth (end)) * (n - p) / n if p > 0 else smooth (i)
    return fill (listed, saw)


def phase():
    table = ["0"] * 100
    table[:10] = PHASE[:10]
    for i, text in PHASE_TOP.items():
        table[i] = text
    growth = (float (PHASE_TOP[98]) / float (PHASE_TOP[95])) ** (1.0 / 3.0)
    for k, (first, last) in enumerate (PHASE_RUNS, start = 1):
        for i in range (first, last + 1):
            table[i] = literal (0.00013 * k / 8.0 * growth ** (i - last))
    return table


def feedback():
    return fill (dict (zip (LISTED, FEEDBACK)), monotone_cubic (LISTED, [float (v) for v in FEEDBACK]))


def check (amp, off, pha, fb):
    a = [float (v) for v in amp]
    assert all (a[i] < a[i + 1] for i in range (2, 51)) and all (a[i] > a[i + 1] for i in range (51, 99))
    o = [float (v) for v in off]
    assert all (o[i] > o[i + 1] for i in range (4, 99))
    for start in range (5, 99, 5):
        steps = [o[i] - o[i + 1] for i in range (start, min (start + 5, 99))]
        assert steps[0] == max (steps), start
    assert all (abs (float (v)) <= 0.000136 for v in pha[10:95])
    f = [float (v) for v in fb]
    for k in range (len (LISTED) - 1):
        x0, x1 = LISTED[k], LISTED[k + 1]
        for i in range (x0, x1 + 1):
            line = f[x0] + (f[x1] - f[x0]) * (i - x0) / (x1 - x0)
            assert abs (f[i] - line) < 0.00004


def emit (name, table):
    print ("const double %s[100] =\n{" % name)
    for r in range (10):
        print ("    " + ", ".join (table[10 * r: 10 * r + 10]) + ",")
    print ("};\n")


if __name__ == "__main__":
    tables = [amplitude(), offset(), phase(), feedback()]
    check (*tables)
    for name, table in zip (["dplusAmpTable", "dplusOffsetTable", "dplusPhaseTable", "dplusFeedbackTable"], tables):
        emit (name, table)
