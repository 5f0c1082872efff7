"""Hand tools: the torch's burner."""

import math
import random

from soundlib import RATE, Biquad, normalise


def torch_loop():
    """A gas burner's steady roar: band-limited hiss over a low, slowly wavering rumble.

    2 s long and looping; the loop joins without a click because the noise is cross-faded into its own start
    and the rumble's wavering completes whole cycles within the loop.
    """
    rng = random.Random(111)
    seconds = 2.0
    n = int(seconds * RATE)
    tail = int(0.25 * RATE)   # noise made past the loop's end, cross-faded into its start

    hiss_band = Biquad("bandpass", 2600.0, 0.6)
    hiss_low = Biquad("lowpass", 7000.0, 0.7)
    roar = Biquad("lowpass", 320.0, 0.9)
    roar_body = Biquad("bandpass", 140.0, 1.2)
    noise = []
    for i in range(n + tail):
        white = rng.uniform(-1.0, 1.0)
        hiss = hiss_low(hiss_band(white))
        rumble = roar_body(roar(white))
        noise.append((hiss, rumble))

    out = [0.0] * n
    for i in range(n):
        hiss, rumble = noise[i]
        if i < tail:
            # The loop's start is blended from the noise that follows its end, which flows on from the last sample.
            w = i / tail
            hiss = hiss * w + noise[n + i][0] * (1.0 - w)
            rumble = rumble * w + noise[n + i][1] * (1.0 - w)
        t = i / RATE
        # Flame wavering: 3 and 7 whole cycles per loop.
        waver = 1.0 + 0.12 * math.sin(2 * math.pi * 1.5 * t) + 0.06 * math.sin(2 * math.pi * 3.5 * t + 1.0)
        out[i] = waver * (0.55 * hiss + 2.2 * rumble)
    return normalise(out, 0.8), True


SOUNDS = {
    "Talmorune/Evolution/Audio/TorchLoop.wav": torch_loop,
}
