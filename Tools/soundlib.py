"""Building blocks shared by the sound modules in Tools/sounds/: filters, silence, mixing and fades."""

import math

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
