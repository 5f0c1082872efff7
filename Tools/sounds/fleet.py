"""The engine loops of the port's road trucks, jeeps and the workshop forklift: long enough (over 4 s) that their slow surges do not
repeat audibly while the vehicle idles beside the player."""

import math
import random

from soundlib import RATE, Biquad, normalise

LOOP_SECONDS = 6.0  # every partial and surge below repeats a whole number of times in this span


def diesel_loop(seed, firing_hz, harmonics, surge_hz, hiss, seconds=LOOP_SECONDS):
    """A diesel at idle: the firing note and its harmonics (all multiples of 1/seconds Hz so the loop closes),
    a slow surge of the governor, and filtered intake hiss. Looping."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    step = 1.0 / seconds
    f0 = step * round(firing_hz / step)
    partials = [(f0 * k, (1.0 / k) ** 0.7, rng.uniform(0, 2 * math.pi)) for k in range(1, harmonics + 1)]
    partials += [(step * rng.randint(int(f0 * 2 / step), int(f0 * 8 / step)), 0.04, rng.uniform(0, 2 * math.pi)) for _ in range(10)]
    surge = step * round(surge_hz / step)
    intake = Biquad("lowpass", 1200.0, 0.7)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    # The filter runs over the loop twice so its state where the loop restarts is the settled one.
    filtered = [intake(v) for v in noise + noise][n:]
    out = []
    for i in range(n):
        t = i / RATE
        env = 1.0 + 0.1 * math.sin(2 * math.pi * surge * t)
        v = sum(a * math.sin(2 * math.pi * f * t + p) for f, a, p in partials)
        out.append(env * v + hiss * filtered[i])
    return normalise(out, 0.85), True


SOUNDS = {
    # A big six-cylinder truck diesel: a deep 36 Hz firing note with a heavy rumble.
    "Talmorune/Evolution/Audio/EngineTruck32.wav": lambda: diesel_loop(3201, 36.0, 9, 1.5, 0.25),
    # The jeep's small four-cylinder: a higher 56 Hz idle with more intake noise and a lighter body.
    "Talmorune/Evolution/Audio/EngineJeep32.wav": lambda: diesel_loop(3202, 56.0, 6, 2.0, 0.4, seconds=5.0),
    # The forklift's small industrial diesel: a busy 48 Hz idle, few harmonics, a quick governor hunt.
    "Talmorune/Evolution/Audio/EngineLoop.wav": lambda: diesel_loop(3203, 48.0, 5, 3.0, 0.3, seconds=4.0),
}
