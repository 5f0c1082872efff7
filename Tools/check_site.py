#!/usr/bin/env python3
"""Checks the site's content files without the engine: every map, area, mesh and material file parses, every
asset a map names exists, and the named places of the site have authored geometry where they need it (floors
under the probes, the walkways free of obstacles standing on them). Standard library only.

    python3 Tools/check_site.py            # exit status 1 and one line per fault
"""
import json, math, os, sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Content")
BUILTIN = {"/Engine/BasicShapes/Cube", "/Engine/BasicShapes/Cylinder", "/Engine/BasicShapes/Sphere",
           "/Engine/BasicShapes/Cone", "/Engine/BasicShapes/Plane", "/Engine/BasicShapes/BasicShapeMaterial"}
faults = []

def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        faults.append("%s: %s" % (os.path.relpath(path, ROOT), e))
        return None

def asset_file(path, ending):
    p = path.split(".")[0] if "." in path.rsplit("/", 1)[-1] else path
    return os.path.join(ROOT, p[len("/Game/"):] + ending)

MESHES = {}
def mesh_bounds(path):
    """Local box of a mesh's colliding primitives (None: no collision)."""
    base = path.split(".")[0]
    if base in BUILTIN:
        return ((-50, -50, -50), (50, 50, 50)) if base != "/Engine/BasicShapes/Plane" else ((-50, -50, 0), (50, 50, 0))
    if base in MESHES:
        return MESHES[base]
    m = load_json(asset_file(base, ".mesh.json")) if os.path.exists(asset_file(base, ".mesh.json")) else None
    if m is None:
        faults.append("missing mesh %s" % path)
        MESHES[base] = None
        return None
    for s in m.get("materials", []):
        if s.get("material") and not os.path.exists(asset_file(s["material"], ".mat.json")):
            faults.append("mesh %s: missing material %s" % (path, s["material"]))
    boxes = []
    for p in m.get("primitives", []):
        if not p.get("collides", True) or m.get("collision") == "none":
            continue
        boxes.append(prim_box(p))
    MESHES[base] = boxes or None
    return MESHES[base]

def rotate(v, rot):
    pitch, yaw, roll = (math.radians(a) for a in rot)
    x, y, z = v
    # roll about X, pitch about Y, yaw about Z
    y, z = y * math.cos(roll) - z * math.sin(roll), y * math.sin(roll) + z * math.cos(roll)
    x, z = x * math.cos(pitch) - z * math.sin(pitch), x * math.sin(pitch) + z * math.cos(pitch)
    x, y = x * math.cos(yaw) - y * math.sin(yaw), x * math.sin(yaw) + y * math.cos(yaw)
    return (x, y, z)

def corners(mn, mx):
    return [(a, b, c) for a in (mn[0], mx[0]) for b in (mn[1], mx[1]) for c in (mn[2], mx[2])]

def aabb(points):
    return (tuple(min(p[i] for p in points) for i in range(3)), tuple(max(p[i] for p in points) for i in range(3)))

def prim_box(p):
    s = p.get("size", [100, 100, 100])
    loc = p.get("location", [0, 0, 0])
    rot = p.get("rotation", [0, 0, 0])
    pts = [rotate(c, rot) for c in corners([-s[0] / 2, -s[1] / 2, -s[2] / 2], [s[0] / 2, s[1] / 2, s[2] / 2])]
    return aabb([(x + loc[0], y + loc[1], z + loc[2]) for x, y, z in pts]), p.get("shape", "box"), rot

def load_map(name, seen=None):
    path = os.path.join(ROOT, "Maps", name)
    m = load_json(path)
    if m is None:
        return []
    actors = []
    for inc in m.get("include", []):
        actors += load_map(inc)
    for a in m.get("actors", []):
        a["_file"] = name
        actors.append(a)
    return actors

def world_boxes(actors):
    """(name, box, shape) of every colliding primitive, in world space."""
    out = []
    for a in actors:
        if a.get("class") != "StaticMeshActor":
            continue
        c = a.get("components", {}).get("StaticMeshComponent", {})
        for mp in c.get("materials", []):
            if mp and mp not in BUILTIN and not os.path.exists(asset_file(mp, ".mat.json")):
                faults.append("%s: actor %s: missing material %s" % (a["_file"], a["name"], mp))
        if c.get("collisionProfile", "BlockAll") == "NoCollision":
            continue
        boxes = mesh_bounds(c.get("mesh", ""))
        if boxes is None:
            continue
        if isinstance(boxes, tuple):
            boxes = [(boxes, "box", [0, 0, 0])]
        loc, rot, sc = a.get("location", [0, 0, 0]), a.get("rotation", [0, 0, 0]), a.get("scale", [1, 1, 1])
        for (mn, mx), shape, prot in boxes:
            pts = [rotate((x * sc[0], y * sc[1], z * sc[2]), rot) for x, y, z in corners(mn, mx)]
            b = aabb([(x + loc[0], y + loc[1], z + loc[2]) for x, y, z in pts])
            out.append((a["name"], b, shape if rot == [0, 0, 0] or shape == "box" else "rotated"))
    return out

def top_at(boxes, x, y, below):
    """Highest box top under `below` covering (x, y) (boxes only: a conservative floor estimate)."""
    best = None
    for name, (mn, mx), shape in boxes:
        if mn[0] <= x <= mx[0] and mn[1] <= y <= mx[1] and mn[2] <= below:
            t = min(mx[2], below)
            if best is None or t > best[0]:
                best = (t, name, shape)
    return best

def check_floor(boxes, place, x, y, z, tol):
    t = top_at(boxes, x, y, z + 60)
    if t is None:
        faults.append("%s: no geometry under (%g, %g)" % (place, x, y))
    elif t[2] == "box" and abs(t[0] - z) > tol:
        faults.append("%s: top of %s at z %g, expected %g" % (place, t[1], t[0], z))

# Footpath strips: (points, half width); each run is a polyline at z 0 unless a point carries its own z.
WALKWAYS = [
    ([(-5300, -5300), (-15000, -5300), (-15000, 34000), (14200, 34000), (14200, 20200), (11400, 20200), (11400, 15400),
      (14200, 15400), (14200, -5300), (9600, -5300), (9600, -4000), (6400, -4000), (6400, -5300), (5300, -5300)], 100),
    ([(-15000, 6500), (-9900, 6500)], 100), ([(-9900, 5800), (-9900, 22100), (-9900, 26800), (-15000, 26800)], 100),
    ([(-9900, 26800), (1800, 26800), (1800, 28600), (10800, 28600), (14200, 28600)], 100),
    ([(5300, 6200), (14200, 6200)], 100), ([(5300, 11000), (14200, 11000)], 100), ([(5300, 13500), (14200, 13500)], 100),
    ([(5300, 22100), (14200, 22100)], 100),
    ([(9450, 3750), (10550, 3750), (10550, 4850), (9450, 4850), (9450, 3750)], 100), ([(9450, 4850), (9450, 6200)], 100),
    ([(10550, 4850), (11000, 4850), (11000, 6200)], 100), ([(10550, 3750), (12000, 3750), (14200, 3750)], 100),
    ([(12400, 6200), (12400, 11000)], 100), ([(12000, 11000), (14200, 11000)], 100), ([(12400, 6600), (12400, 6690)], 100),
    ([(1200, 13295), (2200, 13295), (2200, 13980), (1200, 13980), (1200, 13295)], 100),
    ([(5300, 13800), (2400, 13800), (2400, 13980), (1000, 13980), (1000, 13800), (-9900, 13800)], 100),
    ([(5300, -5300), (6000, -5300), (6000, -4400), (7180, -4400), (7180, -5300)], 100),
    ([(4810, 4700), (4810, -4700), (-4810, -4700), (-4810, -2900), (-4200, -2900), (-4200, -1200), (-4810, -1200),
      (-4810, 4700), (4810, 4700)], 100),
    ([(5300, 5300), (3800, 5300)], 100), ([(1200, 5300), (-1200, 5300)], 100), ([(-3800, 5300), (-5300, 5300)], 100),
    ([(3800, 5300), (1200, 5300)], 100), ([(-1200, 5300), (-3800, 5300)], 100), ([(2500, 5300), (2500, 4700)], 100),
    ([(-2500, 5300), (-2500, 4700)], 100), ([(-5300, 5300), (-5300, -5300), (5300, -5300), (5300, 5300)], 100),
    ([(4200, 21400), (4200, 14380), (-9200, 14380), (-9200, 21400), (4200, 21400)], 100),
    ([(-9900, 13800), (-9900, 22100), (5300, 22100), (5300, 21550)], 100),
    ([(5300, 21250), (4800, 21250), (4800, 13800), (5300, 13800)], 100), ([(5300, 21550), (5300, 21250)], 100),
    ([(4200, 21400), (4200, 17900), (4800, 17900)], 100), ([(5300, 13800), (5300, 8600), (5300, 6800), (5300, 5300)], 100),
    ([(7180, -5300), (7180, -6300), (7180, -9200)], 100), ([(9400, 24500), (8900, 24500), (5300, 24500)], 100),
    ([(7180, -9200), (-10500, -9200), (-10500, -8300), (-12700, -8300), (-12700, -9200)], 100),
    ([(9400, 22100), (9400, 26800), (14200, 26800)], 100), ([(13900, 7100), (14200, 7100)], 100),
    ([(13900, 9900), (14200, 9900)], 100), ([(11400, 17800, 0), (12130, 17800, 42)], 100),
    ([(13900, 6690), (13900, 10310)], 100), ([(12600, 6690), (13900, 6690)], 90), ([(12600, 10310), (13900, 10310)], 90),
]
PIER_RECTS = [(5200, 6200, -10500, -10078), (5600, 5800, -10150, -9820), (450, 1050, -12360, -12190)]
ZONE_BOXES = [(12500, 14040, 6650, 10350), (2480, 9005, 22750, 26450)]

def check_walkways(boxes):
    for run, hw in WALKWAYS:
        for a, b in zip(run, run[1:]):
            za = a[2] if len(a) > 2 else 0
            zb = b[2] if len(b) > 2 else 0
            L = math.hypot(b[0] - a[0], b[1] - a[1])
            n = max(1, int(L // 50))
            for k in range(n + 1):
                t = k / n
                x, y, z = a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, za + (zb - za) * t
                dx, dy = (b[1] - a[1]) / L * hw * 0.9, -(b[0] - a[0]) / L * hw * 0.9
                for px, py in ((x, y), (x + dx, y + dy), (x - dx, y - dy)):
                    walk_point(boxes, "walkway (%g, %g)-(%g, %g)" % (a[0], a[1], b[0], b[1]), px, py, z)
    for i, (x0, x1, y0, y1) in enumerate(PIER_RECTS + ZONE_BOXES):
        for px in (x0 + 10, (x0 + x1) / 2, x1 - 10):
            for py in (y0 + 10, (y0 + y1) / 2, y1 - 10):
                walk_point(boxes, "zone %d" % i, px, py, None)

def walk_point(boxes, place, x, y, z):
    t = top_at(boxes, x, y, 400 if z is None else z + 150)
    if t is None:
        faults.append("%s: no ground at (%.0f, %.0f)" % (place, x, y))
        return
    if z is not None and t[2] == "box" and t[0] - z > 45:
        faults.append("%s: %s stands on the path at (%.0f, %.0f), top z %g" % (place, t[1], x, y, t[0]))

def main():
    for d, _, files in os.walk(ROOT):
        for f in files:
            if f.endswith(".json"):
                load_json(os.path.join(d, f))
    port = load_map("Port.json")
    workshop = load_map("Workshop.json")
    for name, actors in (("Port", port), ("Workshop", workshop)):
        names = [a.get("name") for a in actors]
        dup = {n for n in names if names.count(n) > 1}
        if dup:
            faults.append("%s: duplicate actor names %s" % (name, sorted(dup)))
    pb = world_boxes(port)
    wb = world_boxes(workshop)
    for place, x, y, z in [("road origin", 0, 0, 0), ("hall exit", 2500, 5200, 0), ("yard", 10000, 10000, 0),
                           ("quay gate", 7700, -5500, 0), ("quay road", 7700, -9000, 0), ("loader parking", 10000, 12000, 0),
                           ("truck parking", 7300, 24500, 21), ("jeep", 7300, 24700, 21), ("terrace", 12130, 17800, 42),
                           ("bay 10", 13450, 9480, 0), ("shore pier", 5700, -10300, -65), ("stern pier", 750, -12275, -65),
                           ("boat landing", -1500, -11970, -65), ("ship container deck", -3000, -12900, 720),
                           ("grain hall entry", 4500, 17900, 0), ("sea bed", 0, -20000, -545), ("fall spot", -3500, -9800, 0)]:
        check_floor(pb, place, x, y, z, 0.5)
    for place, x, y, z in [("workshop origin", 0, 0, 0), ("pallet pad", -1200, -2500, 0), ("hall exit", 2500, 5200, 0)]:
        check_floor(wb, place, x, y, z, 0.5)
    check_walkways(pb)
    for f in faults:
        print(f)
    print("%d fault(s); Port %d actors, Workshop %d actors" % (len(faults), len(port), len(workshop)))
    return 1 if faults else 0

if __name__ == "__main__":
    sys.exit(main())
