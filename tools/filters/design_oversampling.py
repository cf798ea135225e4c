#!/usr/bin/env python3
"""Designs the oversampler's low-pass filters and writes them as a C++ header.

    python3 tools/filters/design_oversampling.py > src/dsp/OversamplingFilters.h

Three linear-phase FIR stages, each doubling or halving the rate:

- the first (the host's rate and twice it) passes the added band up to 0.40 of
  the host's rate and stops everything from half of it on, by 100 dB: what
  the saturator makes above the host's Nyquist frequency is gone before it can
  fold back, and nothing of the band's own top is doubled into an image;
- the second and third are half-band filters (every other tap zero): they
  only need to keep the first stage's passband and stop the images and folds
  that would land in it, a wide transition, so a few taps do.

Needs NumPy and SciPy (Debian: python3-numpy python3-scipy).
"""
import numpy as np
from scipy import signal

PASS_EDGE = 0.40  # of the host's rate: the top of the added band kept
STAGE1_TAPS = 93
STAGE2_HALF = 5   # half-band of 4 m + 3 taps
STAGE3_HALF = 3


def stage1():
    # At twice the host's rate: pass [0, 0.40 fs], stop [fs / 2, fs].
    return signal.remez(STAGE1_TAPS, [0, PASS_EDGE / 2, 0.25, 0.5], [1, 0], weight=[1, 100], maxiter=200)


def half_band(m, stop_edge):
    # A type II prototype of 2 m + 2 taps gives the nonzero taps; the centre is 1/2.
    g = signal.remez(2 * m + 2, [0, 2 * (0.5 - stop_edge)], [1])
    h = np.zeros(4 * m + 3)
    h[0::2] = g / 2
    h[2 * m + 1] = 0.5
    return h


def response(h, pass_edge, stop_edge):
    w, H = signal.freqz(h, worN=1 << 16)
    f = w / (2 * np.pi)
    H = np.abs(H)
    passband = H[f <= pass_edge]
    stopband = H[f >= stop_edge]
    ripple = 20 * np.log10(passband.max() / passband.min())
    return ripple, 20 * np.log10(stopband.max())


def emit(name, h, comment):
    print("    /** %s */" % comment)
    print("    inline constexpr float %s[%d] {" % (name, len(h)))
    for v in h:
        print("        %.9ef," % v)
    print("    };\n")


def main():
    s1 = stage1()
    # Second stage, at 4 fs: keep [0, 0.4 fs], stop [1.5 fs, 2 fs].
    s2 = half_band(STAGE2_HALF, 0.375)
    # Third, at 8 fs: keep [0, 0.4 fs], stop [3.5 fs, 4 fs].
    s3 = half_band(STAGE3_HALF, 0.4375)

    figures = [response(s1, PASS_EDGE / 2, 0.25), response(s2, PASS_EDGE / 4, 0.375), response(s3, PASS_EDGE / 8, 0.4375)]

    print("#pragma once\n")
    print("// Written by tools/filters/design_oversampling.py; change that, not this.\n")
    print("namespace dsp::oversamplingFilters\n{\n")
    print("    /** The top of the added band the oversampler keeps, as a fraction of the host's rate. */")
    print("    inline constexpr double passEdge = %.2f;\n" % PASS_EDGE)
    emit("stage1", s1, "Host rate <-> 2x: equiripple, passband ripple %.4f dB, stopband from fs / 2 at %.1f dB." % figures[0])
    emit("stage2", s2, "2x <-> 4x: half-band, ripple %.6f dB over the kept band, images and folds at %.1f dB." % figures[1])
    emit("stage3", s3, "4x <-> 8x: half-band, ripple %.6f dB over the kept band, images and folds at %.1f dB." % figures[2])
    print("} // namespace dsp::oversamplingFilters")


if __name__ == "__main__":
    main()
