#!/usr/bin/env python3
"""Writes the meshes and materials of the marine scene under the quay: five fish, the seahorse, the algae
cluster, the shark (body with fins and eye, tail, jaw with teeth) and the struggling operator's body, built
from primitives in the mesh format, with their materials.

Axes as in every mesh: +x forward (the way a fish swims), +z up; sizes are full sizes in cm. The shark's
tail hangs at the body's (-300, 0, 0) and its jaw hinge at (145, 0, -25), so the tail mesh runs back from its
origin and the jaw forward from it; a negative pitch opens the jaw downward. Run from the repository root:
    python3 Tools/generate_marine_life.py
"""
import json
import os

ROOT = os.path.join("Content", "Talmorune", "MarineLife")
MATERIAL_PATH = "/Game/Talmorune/MarineLife/Materials/"

MATERIALS = {
    # The incident's own materials.
    "M_SplashWater": {"baseColor": [0.82, 0.9, 0.95], "opacity": 0.55, "roughness": 0.1},
    "M_Bubbles": {"baseColor": [0.78, 0.92, 1.0], "opacity": 0.4, "roughness": 0.05},
    "M_RedCloud": {"baseColor": [0.55, 0.02, 0.02], "opacity": 0.6, "roughness": 0.9},
    "M_OperatorSuit": {"baseColor": [0.95, 0.42, 0.05], "roughness": 0.7},
    # The creatures'.
    "M_SharkSkin": {"baseColor": [0.33, 0.37, 0.42], "roughness": 0.55},
    "M_SharkBelly": {"baseColor": [0.86, 0.86, 0.84], "roughness": 0.6},
    "M_SharkMouth": {"baseColor": [0.45, 0.08, 0.1], "roughness": 0.5},
    "M_SharkTeeth": {"baseColor": [0.97, 0.96, 0.9], "roughness": 0.3},
    "M_SharkEye": {"baseColor": [0.02, 0.02, 0.02], "roughness": 0.1},
    "M_Fish_Silver": {"baseColor": [0.72, 0.76, 0.8], "metallic": 0.6, "roughness": 0.35},
    "M_Fish_Yellow": {"baseColor": [0.95, 0.78, 0.1], "roughness": 0.45},
    "M_Fish_Blue": {"baseColor": [0.1, 0.32, 0.75], "roughness": 0.4},
    "M_Fish_Orange": {"baseColor": [0.95, 0.45, 0.08], "roughness": 0.45},
    "M_Fish_Striped": {"baseColor": [0.9, 0.9, 0.85], "roughness": 0.45},
    "M_Fish_Dark": {"baseColor": [0.06, 0.06, 0.07], "roughness": 0.5},
    "M_Seahorse": {"baseColor": [0.85, 0.55, 0.2], "roughness": 0.6},
    "M_Algae": {"baseColor": [0.12, 0.42, 0.16], "roughness": 0.8, "twoSided": True},
    "M_AlgaeDark": {"baseColor": [0.2, 0.3, 0.08], "roughness": 0.85, "twoSided": True},
    "M_OperatorSkin": {"baseColor": [0.78, 0.56, 0.42], "roughness": 0.7},
    "M_OperatorHelmet": {"baseColor": [0.95, 0.85, 0.1], "roughness": 0.4},
}


def prim(shape, name, loc, size, slot, rot=(0, 0, 0), segments=None):
    p = {"shape": shape, "name": name, "location": list(loc), "rotation": list(rot), "size": list(size), "slot": slot}
    if segments:
        p["segments"] = segments
    return p


def scaled(p, k):
    q = dict(p)
    q["location"] = [v * k for v in p["location"]]
    q["size"] = [v * k for v in p["size"]]
    return q


def mesh(slots, primitives):
    return {
        "materials": [{"slot": s, "material": MATERIAL_PATH + m} for s, m in slots],
        "lods": 1,
        "collision": "none",
        "primitives": primitives,
    }


def fish(length, height, width, body, fin, stripes=0):
    """A fish about `length` long: an oval body, a forked tail, a dorsal and two pectoral fins, eyes."""
    slots = [("Body", body), ("Fin", fin), ("Eye", "M_SharkEye")]
    p = [
        prim("sphere", "Body", (0, 0, 0), (length * 0.72, width, height), 0, segments=20),
        prim("cone", "Snout", (length * 0.34, 0, 0), (width * 0.7, height * 0.55, length * 0.16), 0, rot=(-90, 0, 0)),
        prim("wedge", "TailUpper", (-length * 0.42, 0, height * 0.2), (length * 0.2, width * 0.12, height * 0.5), 1, rot=(-30, 0, 0)),
        prim("wedge", "TailLower", (-length * 0.42, 0, -height * 0.2), (length * 0.2, width * 0.12, height * 0.5), 1, rot=(30, 0, 180)),
        prim("wedge", "Dorsal", (-length * 0.02, 0, height * 0.5), (length * 0.3, width * 0.1, height * 0.32), 1),
        prim("wedge", "PectoralLeft", (length * 0.08, width * 0.5, -height * 0.12), (length * 0.16, width * 0.08, height * 0.2), 1, rot=(0, 0, 70)),
        prim("wedge", "PectoralRight", (length * 0.08, -width * 0.5, -height * 0.12), (length * 0.16, width * 0.08, height * 0.2), 1, rot=(0, 0, -70)),
        prim("sphere", "EyeLeft", (length * 0.24, width * 0.36, height * 0.12), (width * 0.16, width * 0.08, width * 0.16), 2, segments=8),
        prim("sphere", "EyeRight", (length * 0.24, -width * 0.36, height * 0.12), (width * 0.16, width * 0.08, width * 0.16), 2, segments=8),
    ]
    for i in range(stripes):
        x = length * (0.15 - 0.16 * i)
        p.append(prim("cylinder", "Stripe%d" % i, (x, 0, 0), (length * 0.05, width * 1.02, height * 0.92), 1, segments=14))
    return mesh(slots, p)


def seahorse():
    """About 1 m tall at scale 1; placed at 0.28."""
    slots = [("Body", "M_Seahorse"), ("Eye", "M_SharkEye")]
    p = [
        prim("capsule", "Trunk", (0, 0, 0), (9, 7, 26), 0, rot=(12, 0, 0), segments=16),
        prim("sphere", "Head", (4, 0, 16), (10, 7, 9), 0, segments=14),
        prim("cylinder", "Snout", (11, 0, 15), (3, 3, 9), 0, rot=(-90, 0, 0), segments=8),
        prim("wedge", "Crest", (1, 0, 21), (5, 1.5, 5), 0),
        prim("wedge", "BackFin", (-5, 0, 2), (4, 1.2, 8), 0, rot=(0, 180, 0)),
        prim("cone", "TailCurl1", (-3, 0, -17), (6, 6, 12), 0, rot=(180, 0, 0), segments=10),
        prim("sphere", "TailCurl2", (1, 0, -24), (4, 4, 4), 0, segments=8),
        prim("sphere", "EyeLeft", (6, 3.4, 18), (2, 1, 2), 1, segments=6),
        prim("sphere", "EyeRight", (6, -3.4, 18), (2, 1, 2), 1, segments=6),
    ]
    return mesh(slots, [scaled(q, 2.0) for q in p])


def algae():
    """A cluster of kelp blades rising from a holdfast on the sea bed (origin at the bed)."""
    slots = [("Blade", "M_Algae"), ("Dark", "M_AlgaeDark")]
    p = [prim("sphere", "Holdfast", (0, 0, 6), (40, 36, 14), 1, segments=12)]
    blades = [(0, 0, 160, 0, 4), (18, 10, 130, 40, 9), (-15, 12, 145, 100, -7), (8, -18, 120, 160, 6),
              (-12, -10, 175, 220, -5), (22, -4, 110, 280, 11), (-22, 0, 135, 320, -10)]
    for i, (x, y, h, yaw, lean) in enumerate(blades):
        p.append(prim("box", "Blade%d" % i, (x, y, h * 0.5 + 8), (14, 2, h), i % 2, rot=(lean, yaw, 0)))
        p.append(prim("sphere", "Float%d" % i, (x, y, h + 8), (7, 7, 9), 1, rot=(lean, yaw, 0), segments=8))
    return mesh(slots, p)


def shark_body():
    """The body of a great shark about 6 m long with its tail: x from -300 (tail root) to 235 (snout)."""
    slots = [("Skin", "M_SharkSkin"), ("Belly", "M_SharkBelly"), ("Eye", "M_SharkEye"), ("Mouth", "M_SharkMouth")]
    p = [
        prim("sphere", "Trunk", (-10, 0, 10), (440, 130, 140), 0, segments=28),
        prim("sphere", "Belly", (10, 0, -24), (380, 108, 80), 1, segments=24),
        prim("cone", "Head", (175, 0, 8), (118, 105, 130), 0, rot=(-90, 0, 0), segments=24),
        prim("cone", "Peduncle", (-250, 0, 12), (70, 60, 140), 0, rot=(90, 0, 0), segments=18),
        prim("wedge", "Dorsal", (-20, 0, 110), (120, 14, 120), 0, rot=(0, 0, 0)),
        prim("wedge", "SecondDorsal", (-210, 0, 55), (40, 8, 30), 0),
        prim("wedge", "PectoralLeft", (60, 78, -40), (110, 10, 80), 0, rot=(0, 0, 75)),
        prim("wedge", "PectoralRight", (60, -78, -40), (110, 10, 80), 0, rot=(0, 0, -75)),
        prim("wedge", "Pelvic", (-150, 0, -48), (40, 30, 24), 0, rot=(0, 0, 180)),
        prim("box", "GillsLeft", (105, 58, 0), (40, 4, 50), 3),
        prim("box", "GillsRight", (105, -58, 0), (40, 4, 50), 3),
        prim("sphere", "EyeLeft", (185, 42, 24), (14, 6, 14), 2, segments=10),
        prim("sphere", "EyeRight", (185, -42, 24), (14, 6, 14), 2, segments=10),
        prim("box", "UpperMouth", (175, 0, -22), (90, 70, 8), 3),
    ]
    for i in range(7):
        y = -30 + 10 * i
        p.append(prim("cone", "UpperTooth%d" % i, (205 - abs(y) * 0.6, y, -30), (6, 4, 12), 1, rot=(180, 0, 0), segments=6))
    return mesh(slots, p)


def shark_tail():
    """The caudal fin from its root (origin) backward: a tall upper lobe and a shorter lower one."""
    slots = [("Skin", "M_SharkSkin")]
    p = [
        prim("sphere", "Root", (-10, 0, 10), (50, 40, 50), 0, segments=14),
        prim("wedge", "UpperLobe", (-60, 0, 85), (110, 12, 170), 0, rot=(-35, 0, 0)),
        prim("wedge", "LowerLobe", (-45, 0, -45), (80, 12, 100), 0, rot=(40, 0, 180)),
    ]
    return mesh(slots, p)


def shark_jaw():
    """The lower jaw from its hinge (origin) forward, with a row of teeth along its edge."""
    slots = [("Skin", "M_SharkBelly"), ("Mouth", "M_SharkMouth"), ("Teeth", "M_SharkTeeth")]
    p = [
        prim("wedge", "Jaw", (45, 0, -10), (95, 76, 22), 0, rot=(0, 180, 0)),
        prim("box", "Tongue", (40, 0, 2), (70, 56, 4), 1),
    ]
    for i in range(9):
        y = -32 + 8 * i
        p.append(prim("cone", "Tooth%d" % i, (80 - abs(y) * 0.7, y, 8), (6, 4, 12), 2, segments=6))
    return mesh(slots, p)


def operator():
    """The operator's torso and head in a suit (limbs are separate pieces), origin at the hips, about 1.8 m tall."""
    slots = [("Suit", "M_OperatorSuit"), ("Skin", "M_OperatorSkin"), ("Helmet", "M_OperatorHelmet")]
    p = [
        prim("capsule", "Torso", (0, 0, 110), (28, 46, 70), 0, segments=16),
        prim("box", "Hips", (0, 0, 80), (24, 34, 18), 0),
        prim("box", "ReflectiveBand", (0, 0, 110), (30, 48, 6), 2),
        prim("cylinder", "Neck", (0, 0, 150), (10, 10, 10), 1, segments=10),
        prim("sphere", "Head", (2, 0, 165), (22, 20, 24), 1, segments=16),
        prim("sphere", "Helmet", (0, 0, 172), (25, 23, 16), 2, segments=16),
    ]
    return mesh(slots, p)


MESHES = {
    # Placed at scales 0.24 to 0.39: fish of 20 to 50 cm.
    "SM_Fish1": fish(100, 36, 21, "M_Fish_Silver", "M_Fish_Silver"),
    "SM_Fish2": fish(80, 48, 18, "M_Fish_Yellow", "M_Fish_Dark", stripes=2),
    "SM_Fish3": fish(115, 33, 24, "M_Fish_Blue", "M_Fish_Silver"),
    "SM_Fish4": fish(70, 42, 18, "M_Fish_Orange", "M_Fish_Striped", stripes=3),
    "SM_Fish5": fish(130, 45, 30, "M_Fish_Dark", "M_Fish_Yellow"),
    "SM_Seahorse": seahorse(),
    "SM_Algae": algae(),
    "SM_SharkBody": shark_body(),
    "SM_SharkTail": shark_tail(),
    "SM_SharkJaw": shark_jaw(),
    "SM_IncidentOperator": operator(),
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        json.dump(data, f, indent="\t")
        f.write("\n")


def main():
    for name, data in MATERIALS.items():
        write(os.path.join(ROOT, "Materials", name + ".mat.json"), data)
    for name, data in MESHES.items():
        write(os.path.join(ROOT, "Geometry", name + ".mesh.json"), data)


if __name__ == "__main__":
    main()
