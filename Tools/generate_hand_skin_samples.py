#!/usr/bin/env python3
"""Writes Source/Talmorune/Hands/HandSkinSamplesData.inc: the left hand's 960 skin samples.

The hand model (Tools/hand_model.py) is the one the hand-only meshes are made from: tapering tubes along the
digits' joint segments and a rounded-box palm. Candidates are random points on those surfaces, weighted to the
bones they follow (a segment's own joint bone, blended with its neighbours near the joints); a part keeps the candidates whose own bones carry at least 0.35 of the
weight, and 160 of them are chosen by farthest-point selection from the highest one. A few measured points of
the shipped hands are kept at their places in the order. The right hand mirrors the left across y at start-up.

Run from the repository root: python3 Tools/generate_hand_skin_samples.py
"""
import math
import os
import random

from hand_model import BONES, digit_point, digit_weights, f32, palm_point, palm_weights

PER_PART = 160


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


def digit_candidate(rng, d):
    seg = rng.randrange(3)
    u = rng.random()
    ang = rng.random() * 2 * math.pi
    return digit_point(d, seg, u, ang), digit_weights(d, seg, u, ang, rng.random)


def palm_candidate(rng):
    while True:
        d = [rng.gauss(0, 1) for _ in range(3)]
        if sum(abs(c) ** 4 for c in d) ** 0.25 > 1e-9:
            break
    p = palm_point(d)
    return p, palm_weights(p, rng.random)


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
