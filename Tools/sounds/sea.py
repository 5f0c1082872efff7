"""The sea incident: a vehicle hitting the water, the muffled pulse under water, the shark's warning and the attack."""

import math
import random

from soundlib import RATE, Biquad, fade_edges, normalise, silence


def vehicle_splash():
    """A heavy body hitting the water: a low boom and a burst of low-passed spray that thins out. 1.6 s, one-shot."""
    rng = random.Random(126)
    out = silence(1.6)
    spray = Biquad("lowpass", 2400.0, 0.7)
    for i in range(len(out)):
        t = i / RATE
        boom = math.sin(2.0 * math.pi * (40.0 + 30.0 * math.exp(-t / 0.1)) * t) * math.exp(-t / 0.25)
        out[i] = 0.9 * boom + 0.8 * spray(rng.uniform(-1.0, 1.0)) * math.exp(-t / 0.45)
    return fade_edges(normalise(out, 0.85), 0.002, 0.2), False


def underwater_pulse():
    """The heartbeat heard under water: two muffled low thumps. 1.2 s, one-shot."""
    out = silence(1.2)
    for onset in (0.05, 0.4):
        start = int(onset * RATE)
        for i in range(int(0.3 * RATE)):
            t = i / RATE
            out[start + i] += math.sin(2.0 * math.pi * 55.0 * t) * (1.0 - math.exp(-t / 0.005)) * math.exp(-t / 0.07)
    return fade_edges(normalise(out, 0.8), 0.001, 0.1), False


def shark_warning():
    """A slow, swelling low drone with a beating second voice. 2.5 s, one-shot."""
    out = silence(2.5)
    for i in range(len(out)):
        t = i / RATE
        env = math.sin(math.pi * t / 2.5)
        out[i] = env * (math.sin(2.0 * math.pi * 73.0 * t) + 0.6 * math.sin(2.0 * math.pi * 77.5 * t))
    return fade_edges(normalise(out, 0.8), 0.01, 0.2), False


def attack_water():
    """Thrashing water: bursts of band-passed noise over a rumble. 3 s, one-shot."""
    rng = random.Random(127)
    out = silence(3.0)
    rumble = Biquad("lowpass", 180.0, 0.8)
    churn = Biquad("bandpass", 900.0, 0.9)
    for i in range(len(out)):
        t = i / RATE
        bursts = 0.5 + 0.5 * math.sin(2.0 * math.pi * 3.3 * t + math.sin(2.0 * math.pi * 0.7 * t))
        n = rng.uniform(-1.0, 1.0)
        out[i] = 0.9 * rumble(n) * 6.0 + 0.8 * bursts * churn(n) * math.exp(-t / 2.5)
    return fade_edges(normalise(out, 0.85), 0.005, 0.3), False


SOUNDS = {
    "Talmorune/MarineLife/Audio/VehicleSplash.wav": vehicle_splash,
    "Talmorune/MarineLife/Audio/UnderwaterPulse.wav": underwater_pulse,
    "Talmorune/MarineLife/Audio/SharkWarning.wav": shark_warning,
    "Talmorune/MarineLife/Audio/AttackWater.wav": attack_water,
}
