"""The hand model both the hand-only meshes and their skin samples are made from.

Component space of the left hand-only mesh in its reference pose: fingers along +x from the palm's wrist end
(about 59 cm) to the tips (about 79 cm), thumb at +y, little finger at -y, back of the hand toward +z. Each digit
is a tapering tube along its three joint segments, the palm a rounded box (a superellipsoid of power 4). A point
of the skin is named by its surface parameters; its weights follow the segment's own joint bone, blended with
the neighbours near the joints. Where the weights take a random share, the caller passes `jitter`: the samples
draw it, the meshes take its mean.
"""
import math
import struct

BONES = ["Hand_1", "Wrist"] + [f"Finger_{d}_{j}" for d in range(1, 6) for j in range(1, 4)]

# Joint chains: the three joints of each digit and its tip end, with the tube's half width (y) and half
# thickness (z) at the base and at the tip. Bone "Finger_d_j" sits at joint j and carries segment j.
DIGITS = {
    1: ([(63.2, 5.0, -1.35), (65.6, 7.0, -1.45), (67.6, 8.6, -1.5), (68.9, 9.55, -1.55)], (1.30, 1.55), (0.85, 1.0)),
    2: ([(69.68, 3.43, -0.30), (72.9, 3.43, -0.32), (75.3, 3.43, -0.34), (76.9, 3.43, -0.36)], (1.29, 1.0), (0.95, 0.8)),
    3: ([(70.25, 0.95, -0.20), (73.9, 0.90, -0.22), (76.5, 0.85, -0.24), (78.0, 0.85, -0.25)], (1.40, 1.05), (1.05, 0.85)),
    4: ([(69.15, -1.45, -0.40), (72.9, -2.05, -0.42), (75.4, -2.45, -0.44), (76.9, -2.65, -0.45)], (1.30, 0.95), (1.10, 0.85)),
    5: ([(68.10, -3.35, -0.70), (70.8, -4.30, -0.72), (72.6, -4.95, -0.74), (73.7, -5.35, -0.75)], (1.15, 0.85), (1.15, 0.85)),
}

PALM_C = (64.795, 0.48, -0.385)
PALM_A = (5.715, 4.54, 2.445)

# Where the digits' tips are rounded: the last segment's outer part.
TIP_ROUND_FROM = 0.85


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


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


def segment_frame(d, seg):
    """The segment's end joints and its cross-section's sideways axis (in the xy plane, across the axis)."""
    joints = DIGITS[d][0]
    a, b = joints[seg], joints[seg + 1]
    axis = [b[i] - a[i] for i in range(3)]
    n = math.sqrt(sum(c * c for c in axis))
    ax = [c / n for c in axis]
    side = (-ax[1], ax[0], 0.0)
    sn = math.sqrt(side[0] ** 2 + side[1] ** 2)
    side = (side[0] / sn, side[1] / sn, 0.0)
    return a, b, ax, side


def digit_point(d, seg, u, ang):
    """The skin point of digit d's segment seg at u (0 at its joint, 1 at the next) and angle ang about it."""
    _, (wy0, wy1), (wz0, wz1) = DIGITS[d]
    along = (seg + u) / 3.0
    wy = wy0 + (wy1 - wy0) * along
    wz = wz0 + (wz1 - wz0) * along
    a, b, ax, side = segment_frame(d, seg)
    c = lerp(a, b, u)
    p = [c[i] + side[i] * wy * math.cos(ang) for i in range(3)]
    p[2] += wz * math.sin(ang)
    if seg == 2 and u > TIP_ROUND_FROM:
        p[0] += (u - TIP_ROUND_FROM) / 0.15 * 0.9 * max(0.0, math.cos(ang * 0.5) ** 2) * ax[0]
    return tuple(p)


def digit_weights(d, seg, u, ang, jitter):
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
            raw[f"Finger_{neighbour}_1"] = abs(toward) * jitter() * 0.08 * (1.0 - u)
    if seg == 0 and d == 1:
        raw["Hand_1"] = raw.get("Hand_1", 0.0) + 0.05 * (1.0 - u)
    return finish_weights(raw)


def palm_point(direction):
    """The palm's skin point in a direction from its centre (any nonzero vector)."""
    s = sum(abs(c) ** 4 for c in direction) ** 0.25
    return tuple(PALM_C[i] + direction[i] / s * PALM_A[i] for i in range(3))


def palm_weights(p, jitter):
    raw = {"Hand_1": 1.0}
    if p[0] < 61.5:
        raw["Wrist"] = (61.5 - p[0]) / 2.4 * 1.1
    if p[0] > 68.0:
        t = (p[0] - 68.0) / 2.5
        best = min(range(2, 6), key=lambda k: abs(DIGITS[k][0][0][1] - p[1]))
        raw[f"Finger_{best}_1"] = t * 0.12
        second = min((k for k in range(2, 6) if k != best), key=lambda k: abs(DIGITS[k][0][0][1] - p[1]))
        raw[f"Finger_{second}_1"] = t * 0.02 * jitter()
    if p[1] > 3.0 and p[0] < 67.0:
        t = (p[1] - 3.0) / 2.0
        raw["Finger_1_1"] = t * 0.25
        raw["Finger_1_2"] = t * 0.04 * jitter()
    return finish_weights(raw)
