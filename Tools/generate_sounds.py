#!/usr/bin/env python3
"""Synthesises the game's sounds as WAV files under Content/, so no recording is kept in the repository.

Every sound is a function of a fixed random seed: each build writes the same bytes. The build runs
`generate_sounds.py --out <Content dir>` and learns the outputs from `--list`.

Format: 16-bit PCM, mono, 44100 Hz. A looping sound carries a "smpl" chunk with one forward loop over the
whole file; the engine's WAV loader reads that chunk as the looping flag. One-shots carry no "smpl" chunk.

To add a sound: write a function returning a list of floats in [-1, 1] and add a row to SOUNDS.
"""

import argparse
import math
import os
import random
import struct
import sys
import tempfile

RATE = 44100


# --- building blocks ---------------------------------------------------------------------------------

class Biquad:
    """RBJ cookbook biquad filter, direct form I."""

    def __init__(self, kind, freq, q):
        w0 = 2.0 * math.pi * freq / RATE
        alpha = math.sin(w0) / (2.0 * q)
        cw = math.cos(w0)
        if kind == "lowpass":
            b0, b1, b2 = (1 - cw) / 2, 1 - cw, (1 - cw) / 2
        elif kind == "highpass":
            b0, b1, b2 = (1 + cw) / 2, -(1 + cw), (1 + cw) / 2
        elif kind == "bandpass":
            b0, b1, b2 = alpha, 0.0, -alpha
        else:
            raise ValueError("unknown filter kind " + kind)
        a0, a1, a2 = 1 + alpha, -2 * cw, 1 - alpha
        self.b = (b0 / a0, b1 / a0, b2 / a0)
        self.a = (a1 / a0, a2 / a0)
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def __call__(self, x):
        b0, b1, b2 = self.b
        a1, a2 = self.a
        y = b0 * x + b1 * self.x1 + b2 * self.x2 - a1 * self.y1 - a2 * self.y2
        self.x2, self.x1 = self.x1, x
        self.y2, self.y1 = self.y1, y
        return y


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def mix_into(dest, src, start_index, gain=1.0):
    for i, v in enumerate(src):
        j = start_index + i
        if j >= len(dest):
            break
        dest[j] += v * gain


def normalise(samples, peak):
    top = max(abs(v) for v in samples) or 1.0
    return [v * peak / top for v in samples]


def fade_edges(samples, fade_in_s, fade_out_s):
    n_in = max(1, int(fade_in_s * RATE))
    n_out = max(1, int(fade_out_s * RATE))
    out = list(samples)
    for i in range(min(n_in, len(out))):
        out[i] *= i / n_in
    for i in range(min(n_out, len(out))):
        out[-1 - i] *= i / n_out
    return out


# --- sounds ------------------------------------------------------------------------------------------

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


# Output path under Content/ -> function returning (samples, looping).
# Engine loops, impacts, splashes and the other sounds join this table as the game needs them.
SOUNDS = {
    "Talmorune/Evolution/Audio/Footstep59_Grave.wav": footstep_gravel,
}


# --- WAV writing -------------------------------------------------------------------------------------

def wav_bytes(samples, looping):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(v * 32767.0))))) for v in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"data" + struct.pack("<I", len(frames)) + frames
    if len(frames) % 2:
        chunks += b"\0"
    if looping:
        period_ns = int(round(1e9 / RATE))
        smpl = struct.pack("<9I", 0, 0, period_ns, 60, 0, 0, 0, 1, 0)
        smpl += struct.pack("<6I", 0, 0, 0, len(samples) - 1, 0, 0)
        chunks += b"smpl" + struct.pack("<I", len(smpl)) + smpl
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def write_atomically(path, data):
    # Several build folders may run the generator at once: each writes a private file and renames it.
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".gen-", suffix=".wav")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="Content folder to write into")
    parser.add_argument("--list", action="store_true", help="print the output paths, relative to Content/, separated by ';'")
    args = parser.parse_args()
    if args.list:
        sys.stdout.write(";".join(sorted(SOUNDS)))
        return 0
    if not args.out:
        parser.error("--out is required")
    for rel, make in sorted(SOUNDS.items()):
        samples, looping = make()
        write_atomically(os.path.join(args.out, rel), wav_bytes(samples, looping))
    return 0


if __name__ == "__main__":
    sys.exit(main())
