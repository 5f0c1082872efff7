"""Vehicle engines (idle and load layers and starters per sound profile) and the metal clank of contact bodies."""

import math
import random

from soundlib import RATE, Biquad, fade_edges, mix_into, normalise, silence

LOOP_SECONDS = 0.5  # every partial below repeats a whole number of times in this span, so the loop is seamless


def engine_loop(seed, firing_hz, harmonics, rumble, roughness, whine_hz=0.0, seconds=LOOP_SECONDS):
    """A running engine: the firing frequency and its harmonics with a cycle-to-cycle wobble, a low rumble and a
    rough buzz of random partials. All frequencies are multiples of 2 Hz, so a loop of any multiple of 0.5 s closes exactly.
    Looping."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    partials = []
    f0 = 2.0 * round(firing_hz / 2.0)
    for k in range(1, harmonics + 1):
        partials.append((f0 * k, (1.0 / k) ** 0.8, rng.uniform(0, 2 * math.pi)))
    for _ in range(10):
        f = 2.0 * rng.randint(int(f0), int(f0 * 6) // 2)
        partials.append((f, roughness * rng.uniform(0.2, 0.6), rng.uniform(0, 2 * math.pi)))
    if rumble > 0:
        partials.append((2.0 * round(f0 / 4.0) or 2.0, rumble, 0.0))
    if whine_hz > 0:
        partials.append((2.0 * round(whine_hz / 2.0), 0.25, 0.0))
    wobble_hz = 2.0 * round(f0 / 8.0) or 2.0
    out = []
    for i in range(n):
        t = i / RATE
        env = 1.0 + 0.18 * math.sin(2 * math.pi * wobble_hz * t)
        v = 0.0
        for f, a, p in partials:
            v += a * math.sin(2 * math.pi * f * t + p)
        out.append(v * env)
    return normalise(out, 0.85), True


def starter(seed, crank_hz, seconds, catch_hz):
    """A starter motor cranking (a whirring buzz pulsed by the compression strokes), then the engine catching.
    One-shot."""
    rng = random.Random(seed)
    out = silence(seconds)
    crank_end = 0.7 * seconds
    body = Biquad("lowpass", 1800.0, 0.7)
    phase = 0.0
    catch_phase = 0.0
    for i in range(len(out)):
        t = i / RATE
        if t < crank_end:
            phase += 2 * math.pi * (crank_hz * (1.0 + 0.3 * t)) / RATE
            pulse = 0.55 + 0.45 * math.sin(2 * math.pi * 7.0 * t) ** 2
            v = pulse * (0.6 * math.sin(phase) + 0.3 * math.sin(3 * phase) + 0.25 * body(rng.uniform(-1, 1)))
        else:
            u = t - crank_end
            catch_phase += 2 * math.pi * catch_hz * (1.0 + 0.6 * math.exp(-u / 0.08)) / RATE
            v = math.exp(-u / 0.25) * (0.8 * math.sin(catch_phase) + 0.35 * math.sin(2 * catch_phase))
        out[i] = v
    return fade_edges(normalise(out, 0.9), 0.005, 0.05), False


def electric_whine(seed):
    """An electric drive: a soft motor whine with a faint inverter hum. Looping."""
    return engine_loop(seed, 240.0, 3, 0.0, 0.05, whine_hz=1200.0)


def electric_start():
    """An electric cart switching on: a contactor click and a rising chime of the controller. One-shot."""
    out = silence(0.6)
    rng = random.Random(557)
    for i in range(int(0.01 * RATE)):
        out[i] = math.exp(-i / (0.002 * RATE)) * rng.uniform(-1, 1)
    tone = []
    for i in range(int(0.5 * RATE)):
        t = i / RATE
        tone.append(0.4 * math.sin(2 * math.pi * (600 + 900 * t) * t) * math.exp(-t / 0.2))
    mix_into(out, tone, int(0.08 * RATE))
    return fade_edges(normalise(out, 0.8), 0.0005, 0.05), False


def metal_impact():
    """A steel body struck: a sharp transient and a few inharmonic ringing modes. One-shot, 0.8 s."""
    rng = random.Random(71)
    out = silence(0.8)
    modes = [(412.0, 1.0, 0.25), (1187.0, 0.6, 0.14), (2290.0, 0.4, 0.08), (3550.0, 0.25, 0.05)]
    click = Biquad("highpass", 2000.0, 0.7)
    for i in range(len(out)):
        t = i / RATE
        v = 0.0
        for f, a, decay in modes:
            v += a * math.exp(-t / decay) * math.sin(2 * math.pi * f * t)
        if t < 0.01:
            v += 1.2 * math.exp(-t / 0.002) * click(rng.uniform(-1, 1))
        out[i] = v
    return fade_edges(normalise(out, 0.9), 0.0002, 0.05), False


def _loop(seed, hz, harmonics, rumble, roughness):
    return lambda: engine_loop(seed, hz, harmonics, rumble, roughness)


A40 = "Talmorune/Evolution/Audio40/"

SOUNDS = {
    # Idle layers tick over slowly; load layers run faster and rougher.
    A40 + "Truck_Idle.wav": _loop(401, 36.0, 8, 0.5, 0.15),
    A40 + "Truck_Load.wav": _loop(402, 62.0, 9, 0.4, 0.3),
    A40 + "Jeep_Idle.wav": _loop(403, 46.0, 7, 0.3, 0.12),
    A40 + "Jeep_Load.wav": _loop(404, 84.0, 8, 0.25, 0.28),
    A40 + "Loader_Idle.wav": _loop(405, 34.0, 8, 0.55, 0.18),
    A40 + "Loader_Load.wav": _loop(406, 56.0, 9, 0.45, 0.32),
    A40 + "Reach_Idle.wav": _loop(407, 32.0, 8, 0.6, 0.16),
    A40 + "Reach_Load.wav": _loop(408, 52.0, 9, 0.5, 0.3),
    A40 + "Sedan_Idle.wav": _loop(409, 52.0, 6, 0.15, 0.08),
    A40 + "Sedan_Load.wav": _loop(410, 98.0, 7, 0.1, 0.2),
    A40 + "Pickup_Idle.wav": _loop(411, 42.0, 7, 0.35, 0.12),
    A40 + "Pickup_Load.wav": _loop(412, 76.0, 8, 0.3, 0.26),
    A40 + "Beetle51_Idle.wav": _loop(413, 48.0, 6, 0.2, 0.22),
    A40 + "Beetle51_Load.wav": _loop(414, 88.0, 7, 0.15, 0.35),
    # The forklift has no load layer: its one running recording loops over 2 s.
    A40 + "Forklift54_Idle.wav": lambda: engine_loop(415, 40.0, 6, 0.3, 0.14, seconds=2.0),
    A40 + "Electric55_Idle.wav": lambda: electric_whine(416),
    A40 + "Starter.wav": lambda: starter(421, 22.0, 1.1, 40.0),
    A40 + "BeetleStart.wav": lambda: starter(422, 26.0, 0.9, 48.0),
    A40 + "Forklift54_Start.wav": lambda: starter(423, 24.0, 0.8, 40.0),
    A40 + "Electric55_Start.wav": electric_start,
    "Talmorune/Evolution/Audio/MetalImpact.wav": metal_impact,
}
