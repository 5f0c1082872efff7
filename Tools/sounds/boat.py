"""The motor boat's outboard engine loop."""

import math
import random

from soundlib import RATE, Biquad, normalise

LOOP_SECONDS = 0.5  # every partial repeats a whole number of times in this span, so the loop closes exactly


# The boat's own loop is its only engine sound (it gets no layered engine component), and it must not repeat
# audibly: 4.5 s, a whole number of the partials' 0.5 s period.
OUTBOARD_LOOP_SECONDS = 4.5


def outboard_loop():
    """A two-stroke outboard: a buzzy 44 Hz firing note with strong odd harmonics, a hiss of exhaust bubbling
    through the water, and a slow 4 Hz surge of the hull. All partials are multiples of 2 Hz. Looping."""
    rng = random.Random(3217)
    n = int(OUTBOARD_LOOP_SECONDS * RATE)
    f0 = 44.0
    partials = [(f0 * k, (1.0 / k) ** (0.6 if k % 2 else 1.1), rng.uniform(0, 2 * math.pi)) for k in range(1, 12)]
    partials += [(2.0 * rng.randint(150, 900), 0.05, rng.uniform(0, 2 * math.pi)) for _ in range(12)]
    bubbles = Biquad("lowpass", 700.0, 0.7)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    # Run the filter over the loop twice so its state is settled where the loop starts again.
    filtered = [bubbles(v) for v in noise + noise][n:]
    out = []
    for i in range(n):
        t = i / RATE
        surge = 1.0 + 0.12 * math.sin(2 * math.pi * 4.0 * t)
        v = sum(a * math.sin(2 * math.pi * f * t + p) for f, a, p in partials)
        out.append(surge * v + 0.35 * filtered[i])
    return normalise(out, 0.85), True


SOUNDS = {
    "Talmorune/Evolution/Audio/EngineBoat32.wav": outboard_loop,
}
