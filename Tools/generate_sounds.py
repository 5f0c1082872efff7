#!/usr/bin/env python3
"""Synthesises the game's sounds as WAV files under Content/, so no recording is kept in the repository.

Every sound is a function of a fixed random seed: each build writes the same bytes. The build runs
`generate_sounds.py --out <Content dir>` and learns the outputs from `--list`.

Format: 16-bit PCM, mono, 44100 Hz. A looping sound carries a "smpl" chunk with one forward loop over the
whole file; the engine's WAV loader reads that chunk as the looping flag. One-shots carry no "smpl" chunk.

Sounds live in Tools/sounds/, one module per topic, each with a SOUNDS table: output path under Content/ ->
function returning (samples in [-1, 1], looping). A new module needs no edit here; soundlib.py holds the
shared building blocks.
"""

import argparse
import importlib.util
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from soundlib import RATE  # noqa: E402


def collect_sounds():
    """Every module of Tools/sounds/, in name order; a path claimed twice is an error."""
    table = {}
    folder = os.path.join(HERE, "sounds")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("sounds_" + name[:-3], os.path.join(folder, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for rel, make in module.SOUNDS.items():
            if rel in table:
                raise SystemExit("sounds/%s: %s is already made by another module" % (name, rel))
            table[rel] = make
    return table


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
    sounds = collect_sounds()
    if args.list:
        sys.stdout.write(";".join(sorted(sounds)))
        return 0
    if not args.out:
        parser.error("--out is required")
    for rel, make in sorted(sounds.items()):
        samples, looping = make()
        write_atomically(os.path.join(args.out, rel), wav_bytes(samples, looping))
    return 0


if __name__ == "__main__":
    sys.exit(main())
