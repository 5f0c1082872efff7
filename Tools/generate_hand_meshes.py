#!/usr/bin/env python3
"""Writes the skeletal content of the hands: the hand-only meshes of the hand rig, the older three-bone arms,
and the gloves with their grip animations.

Hand-only meshes: 22 bones ("Arm_1", "Arm_2", "Wrist", "Hand_1", "Finger_1_1" .. "Finger_5_3",
"ForearmTwist0" .. "ForearmTwist2"), every reference rotation the identity, the arm along +x with the hand's
wrist end at about 59 cm and the finger tips at about 79 cm; the left thumb at +y, the back of the hand
toward +z. The finger joints sit where the hand skin samples put them. The right hand mirrors y.
Arms: "upper_arm" at the shoulder, "forearm" at the elbow, "wrist" at the wrist, all along +x.
Gloves: origin 7 cm beyond the wrist; the grip animation runs from the open hand (0 s) to a closed one (1 s).

Every part is a box along its bone, skinned wholly to that bone. Run from the repository root:
    python3 Tools/generate_hand_meshes.py
"""
import json
import os

UPPER_ARM = 38.8528
FOREARM = 27.5856
WRIST_BACK = 1.7024

HAND_1 = (59.6, 0.95, -0.2)
JOINTS = {
    1: [(63.2, 5.0, -1.35), (65.6, 7.0, -1.45), (67.6, 8.6, -1.5), (68.9, 9.55, -1.55)],
    2: [(69.68, 3.43, -0.30), (72.9, 3.43, -0.32), (75.3, 3.43, -0.34), (76.9, 3.43, -0.36)],
    3: [(70.25, 0.95, -0.20), (73.9, 0.90, -0.22), (76.5, 0.85, -0.24), (78.0, 0.85, -0.25)],
    4: [(69.15, -1.45, -0.40), (72.9, -2.05, -0.42), (75.4, -2.45, -0.44), (76.9, -2.65, -0.45)],
    5: [(68.10, -3.35, -0.70), (70.8, -4.30, -0.72), (72.6, -4.95, -0.74), (73.7, -5.35, -0.75)],
}
# Half width and half thickness of each digit's segments, base to tip.
DIGIT_SIZE = {1: (1.3, 1.0), 2: (0.95, 0.85), 3: (1.0, 0.9), 4: (0.95, 0.85), 5: (0.8, 0.75)}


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
    for i, f in enumerate((0.2, 0.5, 0.8)):
        m.bone(f"ForearmTwist{i}", "Arm_2", add(elbow, (FOREARM * f, 0.0, 0.0)))

    m.box("Arm_1", shoulder, elbow, 4.6, 4.6, 1)
    m.box("Arm_2", elbow, add(elbow, (FOREARM * 0.35, 0.0, 0.0)), 4.0, 4.0, 1)
    m.box("ForearmTwist1", add(elbow, (FOREARM * 0.35, 0.0, 0.0)), add(elbow, (FOREARM * 0.7, 0.0, 0.0)), 3.6, 3.4, 1)
    m.box("ForearmTwist2", add(elbow, (FOREARM * 0.7, 0.0, 0.0)), wrist, 3.2, 2.8, 1)
    m.box("Wrist", wrist, hand, 3.0, 2.4, 1)
    m.box("Hand_1", mirror((59.2, 0.5, -0.4), side), mirror((70.2, 0.5, -0.4), side), 4.4, 2.2, 0)
    for d in range(1, 6):
        w, h = DIGIT_SIZE[d]
        for j in range(1, 4):
            taper = (1.0, 0.9, 0.8)[j - 1]
            m.box(f"Finger_{d}_{j}", mirror(JOINTS[d][j - 1], side), mirror(JOINTS[d][j], side), w * taper, h * taper, 0)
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
