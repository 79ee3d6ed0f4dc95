#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""Writes a made-up piece of dance music to a WAV file, for the benchmarks and the screenshots: a quiet
intro, a full section at 124 BPM (kick, snare, hats, bass, chords), a quiet break and the full section again.
Deterministic, so every run measures and shows the same sound.

Usage: bench/audio/make-music.py OUT.wav [SECONDS]   (default 40 s, 44.1 kHz mono 16-bit)
"""
import array
import math
import random
import sys
import wave

RATE = 44100
BPM = 124


def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 40.0
    n = int(seconds * RATE)
    mix = [0.0] * n
    beat = 60.0 / BPM
    rng = random.Random(7)

    # Where the drums play: not in the intro (first 10%) nor in the break (70% to 85%).
    def full(t):
        f = t / seconds
        return 0.10 <= f < 0.70 or f >= 0.85

    def add(start, samples):
        s = int(start * RATE)
        for i, v in enumerate(samples):
            if 0 <= s + i < n:
                mix[s + i] += v

    kick = [0.9 * math.sin(2 * math.pi * (50 * i / RATE + 60 * (1 - math.exp(-i / (0.03 * RATE))) * 0.03))
            * math.exp(-i / (0.12 * RATE)) for i in range(int(0.35 * RATE))]
    snare = [(rng.uniform(-1, 1) * 0.35 + 0.2 * math.sin(2 * math.pi * 190 * i / RATE)) * math.exp(-i / (0.06 * RATE))
             for i in range(int(0.25 * RATE))]
    hat = [rng.uniform(-1, 1) * 0.12 * math.exp(-i / (0.012 * RATE)) for i in range(int(0.06 * RATE))]
    # The hats' noise, made bright: a first difference takes the lows away.
    hat = [hat[i] - (hat[i - 1] if i else 0) for i in range(len(hat))]

    chords = [[57, 60, 64], [53, 57, 60], [60, 64, 67], [55, 59, 62]]  # Am F C G
    roots = [45, 41, 48, 43]

    def hz(note):
        return 440 * 2 ** ((note - 69) / 12)

    t = 0.0
    step = 0
    while t < seconds:
        bar = step // 16
        chord = chords[bar % 4]
        if step % 16 == 0:
            # A pad for the whole bar: soft, always there, the only sound of the intro and the break.
            length = int(16 * beat / 4 * RATE)
            pad = []
            for i in range(length):
                env = min(1, i / (0.3 * RATE)) * min(1, (length - i) / (0.3 * RATE))
                pad.append(env * 0.05 * sum(math.sin(2 * math.pi * hz(note) * i / RATE) for note in chord))
            add(t, pad)
        if full(t):
            if step % 4 == 0:
                add(t, kick)
            if step % 8 == 4:
                add(t, snare)
            if step % 2 == 0:
                add(t, hat)
            if step % 4 == 2:
                f = hz(roots[bar % 4])
                length = int(beat / 2 * RATE)
                add(t, [0.3 * math.tanh(2 * math.sin(2 * math.pi * f * i / RATE)) * math.exp(-i / (0.15 * RATE))
                        for i in range(length)])
        t += beat / 4
        step += 1

    peak = max(1e-9, max(abs(v) for v in mix))
    samples = array.array("h", (int(32767 * 0.9 * v / peak) for v in mix))
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


if __name__ == "__main__":
    main()
