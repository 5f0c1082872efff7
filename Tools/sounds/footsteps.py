"""Footsteps on the port's ground."""

import math
import random

from soundlib import RATE, Biquad, fade_edges, mix_into, normalise, silence


def footstep_gravel():
    """A boot on gravel: a low heel thud, then the crunch of stones shifting under the sole.

    0.275 s long (the footsteps need more than 0.25 s and less than 0.3 s), one-shot.
    """
    rng = random.Random(59)
    out = silence(0.275)

    # Heel thud: a short downward pitch sweep with a fast attack and a 35 ms decay, plus a low-passed push.
    thud_len = int(0.09 * RATE)
    push = Biquad("lowpass", 180.0, 0.8)
    phase = 0.0
    for i in range(thud_len):
        t = i / RATE
        freq = 55.0 + 45.0 * math.exp(-t / 0.02)
        phase += 2.0 * math.pi * freq / RATE
        env = (1.0 - math.exp(-t / 0.002)) * math.exp(-t / 0.035)
        out[i] += 0.8 * env * math.sin(phase) + 0.9 * env * push(rng.uniform(-1.0, 1.0))

    # Crunch: grains of band-passed noise, dense just after the heel lands and thinning out as the sole rolls.
    for _ in range(48):
        onset = 0.005 + 0.2 * rng.random() ** 1.3
        length = int(rng.uniform(0.002, 0.009) * RATE)
        grain_filter = Biquad("bandpass", rng.uniform(1400.0, 5200.0), rng.uniform(1.2, 3.0))
        level = rng.uniform(0.3, 1.0) * math.exp(-onset / 0.15)
        grain = []
        for i in range(length):
            env = math.exp(-i / (0.25 * length))
            grain.append(level * env * grain_filter(rng.uniform(-1.0, 1.0)))
        mix_into(out, grain, int(onset * RATE), 2.2)

    # Gravel hiss under the grains, high-passed so it does not muddy the thud.
    hiss = Biquad("highpass", 2500.0, 0.7)
    for i in range(len(out)):
        t = i / RATE
        out[i] += 0.05 * math.exp(-t / 0.06) * hiss(rng.uniform(-1.0, 1.0))

    return fade_edges(normalise(out, 0.9), 0.0005, 0.012), False


SOUNDS = {
    "Talmorune/Evolution/Audio/Footstep59_Grave.wav": footstep_gravel,
}
