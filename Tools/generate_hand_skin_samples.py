#!/usr/bin/env python3
"""Writes Source/Talmorune/Hands/HandSkinSamplesData.inc: the left hand's 960 skin samples.

The hand is modelled in the component space of the left hand-only mesh in its reference pose: fingers along
+x from the palm's wrist end (about 59 cm) to the tips (about 79 cm), thumb at +y, little finger at -y, back
of the hand toward +z. Each digit is a tapering tube along its three joint segments, the palm a rounded box.
Candidates are points on those surfaces, weighted to the bones they follow (a segment's own joint bone, blended
with its neighbours near the joints); a part keeps the candidates whose own bones carry at least 0.35 of the
weight, and 160 of them are chosen by farthest-point selection from the highest one. A few measured points of
the shipped hands are kept at their places in the order. The right hand mirrors the left across y at start-up.

Run from the repository root: python3 Tools/generate_hand_skin_samples.py
"""
import math
import os
import random
import struct

BONES = ["Hand_1", "Wrist"] + [f"Finger_{d}_{j}" for d in range(1, 6) for j in range(1, 4)]
PER_PART = 160


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


# Joint chains: the three joints of each digit and its tip end, with the tube's half width (y) and half
# thickness (z) at the base and at the tip. Bone "Finger_d_j" sits at joint j and carries segment j.
DIGITS = {
    1: ([(63.2, 5.0, -1.35), (65.6, 7.0, -1.45), (67.6, 8.6, -1.5), (68.9, 9.55, -1.55)], (1.30, 1.55), (0.85, 1.0)),
    2: ([(69.68, 3.43, -0.30), (72.9, 3.43, -0.32), (75.3, 3.43, -0.34), (76.9, 3.43, -0.36)], (1.29, 1.0), (0.95, 0.8)),
    3: ([(70.25, 0.95, -0.20), (73.9, 0.90, -0.22), (76.5, 0.85, -0.24), (78.0, 0.85, -0.25)], (1.40, 1.05), (1.05, 0.85)),
    4: ([(69.15, -1.45, -0.40), (72.9, -2.05, -0.42), (75.4, -2.45, -0.44), (76.9, -2.65, -0.45)], (1.30, 0.95), (1.10, 0.85)),
    5: ([(68.10, -3.35, -0.70), (70.8, -4.30, -0.72), (72.6, -4.95, -0.74), (73.7, -5.35, -0.75)], (1.15, 0.85), (1.15, 0.85)),
}

# Extent of each part (cm) that candidates keep to.
EXTENT = {
    0: ((62.70, 69.76), (4.18, 10.27), (-3.22, 0.10)),
    1: ((69.68, 77.84), (2.14, 4.72), (-1.32, 0.71)),
    2: ((70.25, 78.99), (-0.53, 2.30), (-1.25, 0.86)),
    3: ((69.15, 77.83), (-3.99, -0.16), (-1.53, 0.73)),
    4: ((68.10, 74.52), (-6.52, -2.17), (-1.90, 0.51)),
    5: ((59.08, 70.51), (-4.06, 5.02), (-2.83, 2.06)),
}

# Measured points of the shipped hands, kept at their sample index in their part's block.
KEPT = {
    0: {0: ((66.2151337, 4.3627568, 0.1016997), [("Hand_1", 0.63430494), ("Finger_1_1", 0.28038955), ("Finger_1_2", 0.08530552)]),
        1: ((69.4320977, 10.2684923, -0.9968101), [("Finger_1_3", 1.0)]),
        9: ((66.5872753, 6.0758326, -1.2062236), [("Finger_1_2", 0.98269767), ("Hand_1", 0.01112907), ("Finger_1_1", 0.00573386), ("Finger_1_3", 0.0004394)])},
    1: {0: ((72.5009918, 3.7514333, 0.7119140), [("Finger_2_1", 0.93027097), ("Finger_2_2", 0.06951314), ("Hand_1", 0.0002159)]),
        1: ((77.8441489, 3.5606347, -0.1230005), [("Finger_2_3", 1.0)]),
        5: ((71.8065917, 3.7102409, -1.2277694), [("Finger_2_1", 0.9674372), ("Finger_3_1", 0.01892624), ("Hand_1", 0.00895751), ("Finger_2_2", 0.00467907)])},
    2: {0: ((71.3570058, 1.3516094, 0.8555324), [("Finger_3_1", 0.90242356), ("Hand_1", 0.09385192), ("Finger_2_1", 0.00356038), ("Finger_4_1", 0.00016413)]),
        19: ((77.7225971, 0.3369721, 0.5808704), [("Finger_3_3", 1.0)])},
    3: {0: ((69.3128169, -0.9705720, 0.7302424), [("Hand_1", 0.54074925), ("Finger_4_1", 0.45831963), ("Finger_3_1", 0.00093112)]),
        1: ((77.8255403, -3.2682016, -0.5813429), [("Finger_4_3", 1.0)]),
        3: ((71.6486931, -0.5932623, -0.7021346), [("Finger_4_1", 0.7367866), ("Finger_3_1", 0.22532313), ("Finger_4_2", 0.02174127), ("Hand_1", 0.01614901)])},
    4: {0: ((68.3826625, -2.9217882, 0.5095911), [("Hand_1", 0.562143), ("Finger_5_1", 0.41549352), ("Finger_4_1", 0.02236346)]),
        3: ((70.2088773, -2.4160322, -1.1621857), [("Finger_4_1", 0.54617923), ("Finger_5_1", 0.3892104), ("Hand_1", 0.06280956), ("Finger_3_1", 0.00180081)]),
        16: ((73.5843480, -5.8525667, -0.8045629), [("Finger_5_3", 1.0)])},
    5: {0: ((59.2883468, -0.9272135, 2.0645157), [("Wrist", 0.5522525), ("Hand_1", 0.4477475)]),
        4: ((65.5177653, 1.1427679, 0.7482222), [("Hand_1", 1.0)]),
        13: ((68.3044732, 1.9762747, -0.8831074), [("Hand_1", 0.991139), ("Finger_2_1", 0.0060544), ("Finger_3_1", 0.00227699), ("Finger_4_1", 0.00052963)])},
}


def float_literal(x):
    s = "%.9g" % x
    if "." not in s and "e" not in s:
        s += "."
    return s + "f"


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def finish_weights(raw):
    """Largest first, at most four, none below 0.0001, summing to 1 in single precision."""
    items = sorted(((w, b) for b, w in raw.items() if w > 0), key=lambda x: (-x[0], BONES.index(x[1])))[:4]
    total = sum(w for w, _ in items)
    items = [(w / total, b) for w, b in items]
    items = [(w, b) for w, b in items if w >= 0.0001]
    total = sum(w for w, _ in items)
    items = [(round(w / total, 8), b) for w, b in items]
    rest = [f32(w) for w, _ in items[1:]]
    first = f32(1.0 - sum(rest))
    weights = [first] + rest
    return [(b, w) for (_, b), w in zip(items, weights)]


def digit_candidate(rng, d):
    joints, (wy0, wy1), (wz0, wz1) = DIGITS[d]
    seg = rng.randrange(3)
    u = rng.random()
    a, b = joints[seg], joints[seg + 1]
    along = (seg + u) / 3.0
    wy = wy0 + (wy1 - wy0) * along
    wz = wz0 + (wz1 - wz0) * along
    ang = rng.random() * 2 * math.pi
    axis = [b[i] - a[i] for i in range(3)]
    n = math.sqrt(sum(c * c for c in axis))
    ax = [c / n for c in axis]
    # Cross-section axes: sideways in the xy plane, and up.
    side = (-ax[1], ax[0], 0.0)
    sn = math.sqrt(side[0] ** 2 + side[1] ** 2)
    side = (side[0] / sn, side[1] / sn, 0.0)
    c = lerp(a, b, u)
    p = [c[i] + side[i] * wy * math.cos(ang) for i in range(3)]
    p[2] += wz * math.sin(ang)
    if seg == 2 and u > 0.85:
        # Round the tip.
        p[0] += (u - 0.85) / 0.15 * 0.9 * max(0.0, math.cos(ang * 0.5) ** 2) * ax[0]
    own = f"Finger_{d}_{seg + 1}"
    raw = {own: 1.0}
    if u < 0.3:
        parent = "Hand_1" if seg == 0 else f"Finger_{d}_{seg}"
        raw[parent] = (0.3 - u) / 0.3 * (0.6 if seg == 0 else 0.45)
    if u > 0.75 and seg < 2:
        raw[f"Finger_{d}_{seg + 2}"] = (u - 0.75) / 0.25 * 0.4
    if seg == 0 and d > 1:
        # The side facing a neighbouring finger moves a little with it.
        toward = math.cos(ang)
        neighbour = d - 1 if toward > 0 else d + 1
        if 2 <= neighbour <= 5:
            raw[f"Finger_{neighbour}_1"] = abs(toward) * rng.random() * 0.08 * (1.0 - u)
    if seg == 0 and d == 1:
        raw["Hand_1"] = raw.get("Hand_1", 0.0) + 0.05 * (1.0 - u)
    return tuple(p), finish_weights(raw)


PALM_C = (64.795, 0.48, -0.385)
PALM_A = (5.715, 4.54, 2.445)


def palm_candidate(rng):
    while True:
        d = [rng.gauss(0, 1) for _ in range(3)]
        s = sum(abs(c) ** 4 for c in d) ** 0.25
        if s > 1e-9:
            break
    p = tuple(PALM_C[i] + d[i] / s * PALM_A[i] for i in range(3))
    raw = {"Hand_1": 1.0}
    if p[0] < 61.5:
        raw["Wrist"] = (61.5 - p[0]) / 2.4 * 1.1
    if p[0] > 68.0:
        t = (p[0] - 68.0) / 2.5
        best = min(range(2, 6), key=lambda k: abs(DIGITS[k][0][0][1] - p[1]))
        raw[f"Finger_{best}_1"] = t * 0.12
        second = min((k for k in range(2, 6) if k != best), key=lambda k: abs(DIGITS[k][0][0][1] - p[1]))
        raw[f"Finger_{second}_1"] = t * 0.02 * rng.random()
    if p[1] > 3.0 and p[0] < 67.0:
        t = (p[1] - 3.0) / 2.0
        raw["Finger_1_1"] = t * 0.25
        raw["Finger_1_2"] = t * 0.04 * rng.random()
    return p, finish_weights(raw)


def own_bones(part):
    return {"Hand_1"} if part == 5 else {f"Finger_{part + 1}_{j}" for j in range(1, 4)}


def inside(p, part):
    return all(EXTENT[part][i][0] <= p[i] <= EXTENT[part][i][1] for i in range(3))


def candidates(rng, part, count):
    out = []
    top = KEPT[part][0][0][2]
    while len(out) < count:
        p, w = palm_candidate(rng) if part == 5 else digit_candidate(rng, part + 1)
        p = tuple(round(c, 7) for c in p)
        if not inside(p, part) or p[2] > top:
            continue
        if sum(wt for b, wt in w if b in own_bones(part)) < 0.35:
            continue
        out.append((p, w))
    return out


def dist2(a, b):
    return sum((a[i] - b[i]) ** 2 for i in range(3))


def select(part, pool):
    kept = KEPT[part]
    chosen = []
    nearest = [float("inf")] * len(pool)
    for j in range(PER_PART):
        if j in kept:
            p, w = kept[j]
            pick = (p, [(b, f32(x)) for b, x in w])
        else:
            k = max(range(len(pool)), key=lambda i: nearest[i])
            pick = pool[k]
        chosen.append(pick)
        for i, (q, _) in enumerate(pool):
            nearest[i] = min(nearest[i], dist2(q, pick[0]))
    return chosen


def main():
    rng = random.Random(4107)
    rows = []
    for part in range(6):
        pool = candidates(rng, part, 2400)
        rows.extend((part, p, w) for p, w in select(part, pool))
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    path = os.path.join(root, "Source", "Talmorune", "Hands", "HandSkinSamplesData.inc")
    with open(path, "w", newline="\n") as f:
        f.write("// Generated by Tools/generate_hand_skin_samples.py; edit the script, not this file.\n")
        f.write("// Left hand, parts 0 to 5, 160 samples each: part, position (cm), bone indices, weights.\n")
        for part, p, w in rows:
            bones = [BONES.index(b) for b, _ in w] + [0] * (4 - len(w))
            weights = [x for _, x in w] + [0.0] * (4 - len(w))
            ws = ", ".join(float_literal(x) for x in weights)
            f.write("{%d, %.7f, %.7f, %.7f, {%s}, {%s}},\n" % (part, p[0], p[1], p[2], ", ".join(map(str, bones)), ws))


if __name__ == "__main__":
    main()
