#!/usr/bin/env python3
"""Writes the skeletal content of the hands: the hand-only meshes of the hand rig, the older three-bone arms,
and the gloves with their grip animations.

Hand-only meshes: 22 bones ("Arm_1", "Arm_2", "Wrist", "Hand_1", "Finger_1_1" .. "Finger_5_3",
"ForearmTwist0" .. "ForearmTwist2"), every reference rotation the identity, the arm along +x with the hand's
wrist end at about 59 cm and the finger tips at about 79 cm; the left thumb at +y, the back of the hand
toward +z. Their skin is the hand model the skin samples are drawn from (Tools/hand_model.py): each digit's
tapering tube along its joint segments, the rounded palm, weighted as the samples are, so the samples the
solvers measure lie on what is drawn; a sleeve covers the arm to the back of the palm. The right hand mirrors y.
Arms: "upper_arm" at the shoulder, "forearm" at the elbow, "wrist" at the wrist, all along +x.
Gloves: origin 7 cm beyond the wrist; the grip animation runs from the open hand (0 s) to a closed one (1 s).

The arms' and gloves' parts are boxes along their bones, skinned wholly to that bone. Run from the repository root:
    python3 Tools/generate_hand_meshes.py
"""
import json
import math
import os

from hand_model import DIGITS, PALM_A, PALM_C, digit_point, digit_weights, palm_point, palm_weights
from hand_model import segment_frame as digit_frame

UPPER_ARM = 38.8528
FOREARM = 27.5856
WRIST_BACK = 1.7024

HAND_1 = (59.6, 0.95, -0.2)
JOINTS = {d: chain for d, (chain, _, _) in DIGITS.items()}

# Tessellation of the hand-only meshes: points around a digit, the u at which a segment's rings stand (where its
# weights change slope, and closer near the rounded tip), cube-face divisions of the palm, points around the arm.
DIGIT_AROUND = 32
SEGMENT_RINGS = (0.0, 0.15, 0.3, 0.5, 0.75, 0.875, 1.0)
TIP_RINGS = (0.0, 0.15, 0.3, 0.5, 0.7, 0.85, 0.9, 0.95, 1.0)
PALM_DIVISIONS = 16
ARM_AROUND = 20


def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))


def add(a, b):
    return tuple(a[i] + b[i] for i in range(3))


def scale(a, s):
    return tuple(x * s for x in a)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    n = sum(x * x for x in a) ** 0.5
    return scale(a, 1.0 / n) if n > 1e-9 else (0.0, 0.0, 0.0)


def rnd(v):
    return [round(x, 5) for x in v]


class Mesh:
    def __init__(self):
        self.bones = []   # (name, parent, component-space location)
        self.vertices = []
        self.sections = {}

    def bone(self, name, parent, location):
        self.bones.append((name, parent, location))

    def box(self, bone, a, b, half_w, half_h, slot=0):
        """A box from a to b around the segment, half_w across (toward y) and half_h up (toward z)."""
        x = norm(sub(b, a))
        y = norm(cross((0.0, 0.0, 1.0), x))
        if y == (0.0, 0.0, 0.0):
            y = (0.0, 1.0, 0.0)
        z = cross(x, y)
        corners = {}
        for i in (0, 1):
            for j in (-1, 1):
                for k in (-1, 1):
                    base = a if i == 0 else b
                    corners[(i, j, k)] = add(base, add(scale(y, j * half_w), scale(z, k * half_h)))
        faces = [
            ([(0, -1, -1), (0, 1, -1), (0, 1, 1), (0, -1, 1)], scale(x, -1)),
            ([(1, -1, -1), (1, -1, 1), (1, 1, 1), (1, 1, -1)], x),
            ([(0, -1, -1), (0, -1, 1), (1, -1, 1), (1, -1, -1)], scale(y, -1)),
            ([(0, 1, -1), (1, 1, -1), (1, 1, 1), (0, 1, 1)], y),
            ([(0, -1, -1), (1, -1, -1), (1, 1, -1), (0, 1, -1)], scale(z, -1)),
            ([(0, -1, 1), (0, 1, 1), (1, 1, 1), (1, -1, 1)], z),
        ]
        tris = self.sections.setdefault(slot, [])
        for quad, normal in faces:
            first = len(self.vertices)
            for c in quad:
                self.vertices.append({"position": rnd(corners[c]), "normal": rnd(normal), "bones": [bone]})
            tris += [[first, first + 1, first + 2], [first, first + 2, first + 3]]

    def vertex(self, position, normal, weights):
        """A vertex with its influences [(bone, weight)], largest first; returns its index."""
        v = {"position": rnd(position), "normal": rnd(norm(normal)), "bones": [b for b, _ in weights]}
        if len(weights) > 1:
            v["weights"] = [round(w, 8) for _, w in weights]
        self.vertices.append(v)
        return len(self.vertices) - 1

    def triangle(self, slot, i, j, k):
        """Wound so that its face turns the way its vertices' normals do."""
        p = [self.vertices[n]["position"] for n in (i, j, k)]
        face = cross(sub(p[1], p[0]), sub(p[2], p[0]))
        out = add(add(self.vertices[i]["normal"], self.vertices[j]["normal"]), self.vertices[k]["normal"])
        tri = [i, j, k] if sum(face[c] * out[c] for c in range(3)) >= 0 else [i, k, j]
        self.sections.setdefault(slot, []).append(tri)

    def strip(self, slot, ring_a, ring_b):
        """Quads between two closed rings of equal length."""
        n = len(ring_a)
        for k in range(n):
            a0, a1, b0, b1 = ring_a[k], ring_a[(k + 1) % n], ring_b[k], ring_b[(k + 1) % n]
            self.triangle(slot, a0, a1, b1)
            self.triangle(slot, a0, b1, b0)

    def cap(self, slot, ring, centre, normal, weights):
        c = self.vertex(centre, normal, weights)
        for k in range(len(ring)):
            self.triangle(slot, c, ring[k], ring[(k + 1) % len(ring)])

    def write(self, path, materials):
        local = {}
        bones = []
        for name, parent, loc in self.bones:
            base = local[parent] if parent else (0.0, 0.0, 0.0)
            local[name] = loc
            bones.append({"name": name, "parent": parent, "location": rnd(sub(loc, base))})
        data = {
            "bones": bones,
            "materials": [{"slot": s, "material": m} for s, m in materials],
            "vertices": self.vertices,
            "sections": [{"material": slot, "triangles": tris} for slot, tris in sorted(self.sections.items())],
        }
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="\n") as f:
            json.dump(data, f, separators=(",", ":"))
            f.write("\n")


def mirror(p, side):
    return (p[0], p[1] * side, p[2])


def mean_jitter():
    return 0.5


def digit_tubes(m, side):
    """Each digit's three segments as the tubes the skin samples lie on, joined at the joints, the tip closed."""
    for d in DIGITS:
        rings = []
        for seg in range(3):
            a, b, ax, _ = digit_frame(d, seg)
            for u in TIP_RINGS if seg == 2 else SEGMENT_RINGS:
                ring = []
                for k in range(DIGIT_AROUND):
                    ang = 2 * math.pi * k / DIGIT_AROUND
                    p = digit_point(d, seg, u, ang)
                    # Normal from the surface's own tangents, turned away from the digit's axis.
                    h = 1e-4
                    du = sub(digit_point(d, seg, min(u + h, 1.0), ang), digit_point(d, seg, max(u - h, 0.0), ang))
                    da = sub(digit_point(d, seg, u, ang + h), digit_point(d, seg, u, ang - h))
                    n = norm(cross(da, du))
                    if sum(n[i] * (p[i] - (a[i] + (b[i] - a[i]) * u)) for i in range(3)) < 0:
                        n = scale(n, -1)
                    ring.append(m.vertex(mirror(p, side), mirror(n, side), digit_weights(d, seg, u, ang, mean_jitter)))
                if rings:
                    m.strip(0, rings[-1], ring)
                rings.append(ring)
        base = digit_frame(d, 0)
        m.cap(0, rings[0], mirror(base[0], side), mirror(scale(base[2], -1), side), [(f"Finger_{d}_1", 1.0)])
        tip = digit_frame(d, 2)
        end = [m.vertices[i]["position"] for i in rings[-1]]
        centre = scale(tuple(sum(p[i] for p in end) for i in range(3)), 1.0 / len(end))
        m.cap(0, rings[-1], add(centre, mirror(scale(tip[2], 0.3), side)), mirror(tip[2], side), [(f"Finger_{d}_3", 1.0)])


def palm(m, side):
    """The rounded box, each cube face's grid pushed out onto the surface."""
    n = PALM_DIVISIONS
    for axis in range(3):
        for sign in (-1, 1):
            grid = []
            for i in range(n + 1):
                row = []
                for j in range(n + 1):
                    s_ = 2 * i / n - 1
                    t_ = 2 * j / n - 1
                    d = [0.0, 0.0, 0.0]
                    d[axis] = float(sign)
                    d[(axis + 1) % 3] = s_
                    d[(axis + 2) % 3] = t_
                    p = palm_point(d)
                    # The surface's gradient.
                    g = tuple(4 * ((p[c] - PALM_C[c]) / PALM_A[c]) ** 3 / PALM_A[c] for c in range(3))
                    row.append(m.vertex(mirror(p, side), mirror(g, side), palm_weights(p, mean_jitter)))
                grid.append(row)
            for i in range(n):
                for j in range(n):
                    m.triangle(0, grid[i][j], grid[i + 1][j], grid[i + 1][j + 1])
                    m.triangle(0, grid[i][j], grid[i + 1][j + 1], grid[i][j + 1])


def sleeve(m, stations):
    """A tube along +x through stations of (centre, half width, half height, influences); the first end closed."""
    rings = []
    for centre, hw, hh, weights in stations:
        ring = []
        for k in range(ARM_AROUND):
            ang = 2 * math.pi * k / ARM_AROUND
            off = (0.0, hw * math.cos(ang), hh * math.sin(ang))
            ring.append(m.vertex(add(centre, off), (0.0, math.cos(ang) / hw, math.sin(ang) / hh), weights))
        if rings:
            m.strip(1, rings[-1], ring)
        rings.append(ring)
    m.cap(1, rings[0], stations[0][0], (-1.0, 0.0, 0.0), stations[0][3])


def blend(a, b, t):
    """Influences moving from bone a (t 0) to bone b (t 1)."""
    if t <= 0.0:
        return [(a, 1.0)]
    if t >= 1.0:
        return [(b, 1.0)]
    return sorted([(a, 1.0 - t), (b, t)], key=lambda x: -x[1])


def hand_only(side):
    """side +1 left hand, -1 right hand (y mirrored)."""
    m = Mesh()
    hand = mirror(HAND_1, side)
    elbow = sub(hand, (FOREARM, 0.0, 0.0))
    shoulder = sub(elbow, (UPPER_ARM, 0.0, 0.0))
    wrist = sub(hand, (WRIST_BACK, 0.0, 0.0))
    m.bone("Arm_1", None, shoulder)
    m.bone("Arm_2", "Arm_1", elbow)
    m.bone("Wrist", "Arm_2", wrist)
    m.bone("Hand_1", "Wrist", hand)
    for d in range(1, 6):
        for j in range(1, 4):
            parent = "Hand_1" if j == 1 else f"Finger_{d}_{j - 1}"
            m.bone(f"Finger_{d}_{j}", parent, mirror(JOINTS[d][j - 1], side))
    twists = [f"ForearmTwist{i}" for i in range(3)]
    for i, f in enumerate((0.2, 0.5, 0.8)):
        m.bone(twists[i], "Arm_2", add(elbow, (FOREARM * f, 0.0, 0.0)))

    # The sleeve: the upper arm bends into the elbow over its last 6 cm, the forearm's skin follows the twist
    # bones between their stations, and the cuff ends over the back of the palm.
    along = lambda t: add(shoulder, (t, 0.0, 0.0))
    stations = []
    for t in (0.0, 10.0, 20.0, 30.0, UPPER_ARM - 6.0, UPPER_ARM - 3.0, UPPER_ARM):
        stations.append((along(t), 4.6 - 0.01 * t, 4.6 - 0.015 * t, blend("Arm_1", "Arm_2", (t - (UPPER_ARM - 6.0)) / 6.0)))
    keys = [(0.0, "Arm_2"), (0.2, twists[0]), (0.5, twists[1]), (0.8, twists[2]), (1.0, "Wrist")]
    for f in (0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0):
        k = max(i for i in range(len(keys) - 1) if keys[i][0] <= f) if f < 1.0 else len(keys) - 2
        (f0, b0), (f1, b1) = keys[k], keys[k + 1]
        hw = 4.0 - 1.0 * f
        hh = 3.6 - 1.2 * f
        stations.append((add(elbow, (FOREARM * f, 0.0, 0.0)), hw, hh, blend(b0, b1, (f - f0) / (f1 - f0))))
    for x, t in ((wrist[0] + 0.8, 0.0), (hand[0], 0.5), (hand[0] + 1.0, 1.0)):
        stations.append(((x, hand[1], hand[2]), 3.0, 2.3, blend("Wrist", "Hand_1", t)))
    sleeve(m, stations)
    palm(m, side)
    digit_tubes(m, side)
    return m


def arm(side):
    m = Mesh()
    s = (0.0, 0.0, 0.0)
    e = (UPPER_ARM, 0.0, 0.0)
    w = (UPPER_ARM + FOREARM, 0.0, 0.0)
    m.bone("upper_arm", None, s)
    m.bone("forearm", "upper_arm", e)
    m.bone("wrist", "forearm", w)
    m.box("upper_arm", s, e, 4.6, 4.6, 0)
    m.box("forearm", e, w, 3.8, 3.4, 0)
    m.box("wrist", w, (w[0] + 2.0, 0.0, 0.0), 3.0, 2.4, 0)
    return m


GLOVE_FINGERS = {
    "thumb": [(-2.0, 4.2, -1.2), (1.0, 6.4, -1.4), (3.0, 7.6, -1.5)],
    "index": [(3.0, 2.6, 0.0), (6.6, 2.6, 0.0), (9.2, 2.6, 0.0)],
    "middle": [(3.4, 0.0, 0.0), (7.4, 0.0, 0.0), (10.2, 0.0, 0.0)],
    "ring": [(3.0, -2.4, -0.2), (6.6, -2.6, -0.2), (9.0, -2.7, -0.2)],
    "pinky": [(2.2, -4.4, -0.4), (5.0, -4.9, -0.4), (6.8, -5.2, -0.4)],
}


def glove(side):
    m = Mesh()
    m.bone("hand", None, (-7.0, 0.0, 0.0))
    m.box("hand", (-8.0, 0.0, 0.0), (3.2, 0.0, -0.2), 4.6, 2.3, 0)
    for name, pts in GLOVE_FINGERS.items():
        pts = [mirror(p, side) for p in pts]
        m.bone(f"{name}_1", "hand", pts[0])
        m.bone(f"{name}_2", f"{name}_1", pts[1])
        tip = add(pts[2], scale(sub(pts[2], pts[1]), 0.75))
        wide = 1.3 if name == "thumb" else 0.9
        m.box(f"{name}_1", pts[0], pts[1], wide, 0.9, 0)
        m.box(f"{name}_2", pts[1], tip, wide * 0.85, 0.8, 0)
    return m


def grip_animation(side, path):
    """Open at 0 s, closed at 1 s: each finger joint pitches down toward the palm (-z)."""
    tracks = []
    for name in GLOVE_FINGERS:
        for j, bend in ((1, 60.0), (2, 75.0)):
            if name == "thumb":
                closed = [-25.0, -35.0 * side, 0.0]
            else:
                closed = [-bend, 0.0, 0.0]
            tracks.append({"bone": f"{name}_{j}", "keys": [{"time": 0.0, "rotation": [0.0, 0.0, 0.0]},
                                                            {"time": 1.0, "rotation": closed}]})
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        json.dump({"length": 1.0, "tracks": tracks}, f, indent=1)
        f.write("\n")


def material(path, color):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        json.dump({"baseColor": color, "roughness": 0.7, "twoSided": True}, f)
        f.write("\n")


def main():
    root = os.path.join("Content", "Talmorune")
    glove_mat = "/Game/Talmorune/HandsRigged/M_Glove"
    sleeve_mat = "/Game/Talmorune/HandsRigged/M_Sleeve"
    material(os.path.join(root, "HandsRigged", "M_Glove.mat.json"), [0.9, 0.55, 0.12])
    material(os.path.join(root, "HandsRigged", "M_Sleeve.mat.json"), [0.12, 0.2, 0.35])
    for side, suffix in ((1, "Left"), (-1, "Right")):
        hand_only(side).write(os.path.join(root, "HandsOnly", f"SK_HandOnly{suffix}.skel.json"),
                              [("Glove", glove_mat), ("Sleeve", sleeve_mat)])
        arm(side).write(os.path.join(root, "V2", "Arms", f"SK_Arm{suffix}.skel.json"), [("Sleeve", sleeve_mat)])
        glove(side).write(os.path.join(root, "HandsRigged", f"SK_Glove{suffix}.skel.json"), [("Glove", glove_mat)])
        grip_animation(side, os.path.join(root, "HandsRigged", f"A_Grip{suffix}.anim.json"))


if __name__ == "__main__":
    main()
