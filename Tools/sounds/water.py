"""The sea around the quay: the swimmer's stroke loop, the splash of falling in and the drips after climbing out."""

import math
import random

from soundlib import RATE, Biquad, fade_edges, mix_into, normalise, silence


def swim_loop():
    """Breaststroke in open water: two strokes per 3.2 s loop, each an arm sweep of low-passed wash with a
    bright slap as the hands break the surface, over a steady lapping.

    The loop is rendered with a tail that is cross-faded into its head, so the seam is inaudible.
    """
    rng = random.Random(125)
    length = 3.2
    tail = 0.25
    total = int((length + tail) * RATE)
    out = [0.0] * total

    # Lapping: low-passed noise swelling slowly, periodic with the loop so the seam carries no step.
    lap = Biquad("lowpass", 420.0, 0.7)
    for i in range(total):
        t = i / RATE
        swell = 0.55 + 0.45 * math.sin(2.0 * math.pi * t / (length / 2.0)) ** 2
        out[i] += 0.22 * swell * lap(rng.uniform(-1.0, 1.0))

    # Two strokes: a wash that rises and falls over 0.9 s, then the slap of the hands.
    for start in (0.2, 0.2 + length / 2.0):
        wash = Biquad("bandpass", 700.0, 0.6)
        n = int(0.9 * RATE)
        stroke = []
        for i in range(n):
            x = i / n
            env = math.sin(math.pi * x) ** 2
            stroke.append(0.7 * env * wash(rng.uniform(-1.0, 1.0)))
        mix_into(out, stroke, int(start * RATE))
        slap = Biquad("bandpass", 2400.0, 1.4)
        m = int(0.12 * RATE)
        mix_into(out, [math.exp(-i / (0.025 * RATE)) * slap(rng.uniform(-1.0, 1.0)) for i in range(m)],
                 int((start + 0.75) * RATE), 0.9)

    # Fold the tail over the head with an equal-power cross-fade.
    n = int(length * RATE)
    k = total - n
    for i in range(k):
        a = i / k
        out[i] = out[i] * math.sin(0.5 * math.pi * a) + out[n + i] * math.cos(0.5 * math.pi * a)
    return normalise(out[:n], 0.8), True


def water_splash():
    """A body falling into the sea: a heavy low impact, a burst of spray and a short train of rising bubbles."""
    rng = random.Random(126)
    out = silence(1.4)

    impact = Biquad("lowpass", 260.0, 0.9)
    for i in range(int(0.35 * RATE)):
        t = i / RATE
        env = (1.0 - math.exp(-t / 0.003)) * math.exp(-t / 0.09)
        out[i] += 1.2 * env * impact(rng.uniform(-1.0, 1.0))

    spray = Biquad("highpass", 1800.0, 0.7)
    for i in range(int(0.9 * RATE)):
        t = i / RATE
        out[i] += 0.5 * math.exp(-t / 0.22) * spray(rng.uniform(-1.0, 1.0))

    # Bubbles: short sines whose pitch rises as each bubble shrinks.
    for _ in range(26):
        onset = 0.08 + 0.9 * rng.random()
        f0 = rng.uniform(350.0, 1400.0)
        dur = rng.uniform(0.015, 0.05)
        phase = 0.0
        bubble = []
        for i in range(int(dur * RATE)):
            t = i / RATE
            phase += 2.0 * math.pi * f0 * (1.0 + 2.5 * t / dur) / RATE
            bubble.append(math.exp(-t / (0.35 * dur)) * math.sin(phase))
        mix_into(out, bubble, int(onset * RATE), 0.35 * math.exp(-onset / 0.6))

    return fade_edges(normalise(out, 0.9), 0.0005, 0.08), False


def water_drips():
    """Water running off clothes onto a pier deck: a quick patter that thins out into single drops."""
    rng = random.Random(127)
    out = silence(2.4)
    onset = 0.0
    while onset < 2.2:
        f0 = rng.uniform(900.0, 2600.0)
        dur = rng.uniform(0.02, 0.045)
        phase = 0.0
        drop = []
        for i in range(int(dur * RATE)):
            t = i / RATE
            phase += 2.0 * math.pi * f0 * (1.0 + 1.2 * t / dur) / RATE
            drop.append(math.exp(-t / (0.3 * dur)) * math.sin(phase))
        mix_into(out, drop, int(onset * RATE), rng.uniform(0.4, 1.0) * math.exp(-onset / 1.4))
        onset += 0.03 + 0.25 * rng.random() * (onset / 2.2 + 0.2)

    hiss = Biquad("highpass", 3000.0, 0.7)
    for i in range(len(out)):
        t = i / RATE
        out[i] += 0.04 * math.exp(-t / 0.8) * hiss(rng.uniform(-1.0, 1.0))
    return fade_edges(normalise(out, 0.8), 0.0005, 0.1), False


SOUNDS = {
    "Talmorune/Marine/Audio/SwimLoop.wav": swim_loop,
    "Talmorune/Marine/Audio/WaterSplash.wav": water_splash,
    "Talmorune/Marine/Audio/WaterDrips.wav": water_drips,
}
