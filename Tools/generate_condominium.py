#!/usr/bin/env python3
"""Writes the residential condominium scene beside the port: the map Content/Maps/Condominium.json and its own
meshes and materials under Content/Talmorune/Nuvra/.

The condominium stands on ground whose top is at z 1000 (x -46000..2000, y -27000..27000): the street along y 21000
with its sidewalks, lamps and trees, the facades of three apartment towers on its south side (at y 19000),
houses on its north side, the lake sunk into the ground around (-28600, -22030) with its water at
z 930, the club's pool around (-12500, -22450) with its water at z 985, and, for the aerial view, the blocks of
the city around them. Ground, paving and the towers block the player (static meshes and ATalmoSceneInstances);
the distant city blocks are ANuvraCityInstances and block nothing. The player starts on the street at
(-13000, 21000) looking west along it. Run from the repository root:
    python3 Tools/generate_condominium.py
"""
import json
import math
import os
import random

MESH = "/Game/Talmorune/Nuvra/Geometry/"
MAT = "/Game/Talmorune/Nuvra/Materials/"
SITE = "/Game/Talmorune/Site/Materials/"
GROUND = 1000.0

MATERIALS = {
    "M_Nuvra_Facade": {"baseColor": [0.86, 0.8, 0.68], "roughness": 0.8},
    "M_Nuvra_FacadeWhite": {"baseColor": [0.92, 0.92, 0.9], "roughness": 0.75},
    "M_Nuvra_Window": {"baseColor": [0.12, 0.2, 0.3], "roughness": 0.15, "metallic": 0.3},
    "M_Nuvra_Balcony": {"baseColor": [0.55, 0.57, 0.6], "roughness": 0.5},
    "M_Nuvra_Roof": {"baseColor": [0.55, 0.22, 0.14], "roughness": 0.85},
    "M_Nuvra_Paving": {"baseColor": [0.7, 0.68, 0.64], "roughness": 0.9},
    "M_Nuvra_Sand": {"baseColor": [0.62, 0.55, 0.4], "roughness": 0.95},
    "M_Nuvra_PoolTile": {"baseColor": [0.55, 0.82, 0.88], "roughness": 0.3},
    "M_Nuvra_LakeWater": {"baseColor": [0.1, 0.3, 0.36], "opacity": 0.8, "roughness": 0.05, "scalars": {"Ripple": 1.0}},
    "M_Nuvra_PoolWater": {"baseColor": [0.2, 0.62, 0.8], "opacity": 0.7, "roughness": 0.05, "scalars": {"Ripple": 0.5}},
    "M_Nuvra_Wood": {"baseColor": [0.45, 0.3, 0.17], "roughness": 0.8},
    "M_Nuvra_Cloth": {"baseColor": [0.9, 0.35, 0.2], "roughness": 0.9},
}


def prim(shape, name, loc, size, slot, rot=(0, 0, 0), segments=None):
    p = {"shape": shape, "name": name, "location": list(loc), "rotation": list(rot), "size": list(size), "slot": slot}
    if segments:
        p["segments"] = segments
    return p


def mesh(slots, primitives, collision="simple"):
    return {"materials": [{"slot": s, "material": m} for s, m in slots], "lods": 1, "collision": collision, "primitives": primitives}


def tower(floors, width, depth, facade):
    """An apartment tower, origin at the ground centre, its front with the balconies toward +Y."""
    h = 300.0 * floors
    slots = [("Facade", MAT + facade), ("Window", MAT + "M_Nuvra_Window"), ("Balcony", MAT + "M_Nuvra_Balcony"), ("Roof", MAT + "M_Nuvra_Roof")]
    p = [prim("box", "Body", (0, 0, h / 2), (width, depth, h), 0)]
    for f in range(floors):
        z = 150 + 300 * f
        # Window bands on both long faces, a balcony slab on the front.
        p.append(prim("box", "WindowFront%d" % f, (0, depth / 2 + 1, z + 20), (width * 0.86, 4, 140), 1))
        p.append(prim("box", "WindowBack%d" % f, (0, -depth / 2 - 1, z + 20), (width * 0.86, 4, 140), 1))
        if f > 0:
            p.append(prim("box", "Balcony%d" % f, (0, depth / 2 + 60, z - 60), (width * 0.7, 120, 14), 2))
            p.append(prim("box", "Rail%d" % f, (0, depth / 2 + 118, z - 10), (width * 0.7, 4, 90), 2))
    p.append(prim("box", "RoofSlab", (0, 0, h + 30), (width + 60, depth + 60, 60), 3))
    p.append(prim("box", "Entrance", (0, depth / 2 + 150, 160), (500, 300, 20), 2))
    return mesh(slots, p)


def house():
    slots = [("Wall", MAT + "M_Nuvra_FacadeWhite"), ("Roof", MAT + "M_Nuvra_Roof"), ("Window", MAT + "M_Nuvra_Window")]
    p = [
        prim("box", "Walls", (0, 0, 150), (900, 700, 300), 0),
        prim("wedge", "RoofFront", (0, 180, 390), (960, 380, 180), 1, rot=(0, 90, 0)),
        prim("wedge", "RoofBack", (0, -180, 390), (960, 380, 180), 1, rot=(0, -90, 0)),
        prim("box", "Door", (0, -352, 110), (120, 6, 220), 2),
        prim("box", "WindowLeft", (-280, -352, 170), (160, 6, 120), 2),
        prim("box", "WindowRight", (280, -352, 170), (160, 6, 120), 2),
    ]
    return mesh(slots, p)


def city_block():
    slots = [("Facade", MAT + "M_Nuvra_FacadeWhite"), ("Window", MAT + "M_Nuvra_Window")]
    p = [prim("box", "Body", (0, 0, 50), (100, 100, 100), 0)]
    for k in range(4):
        p.append(prim("box", "Band%d" % k, (0, 0, 15 + 22 * k), (101, 101, 6), 1))
    return mesh(slots, p, collision="none")


def lounger():
    slots = [("Frame", MAT + "M_Nuvra_Balcony"), ("Cloth", MAT + "M_Nuvra_Cloth")]
    p = [prim("box", "Bed", (0, 0, 35), (190, 70, 10), 1), prim("box", "Back", (-85, 0, 65), (20, 70, 60), 1, rot=(30, 0, 0)),
         prim("box", "Legs", (0, 0, 15), (170, 60, 30), 0)]
    return mesh(slots, p)


MESHES = {
    "SM_Nuvra_Tower12": tower(12, 2200, 1400, "M_Nuvra_Facade"),
    "SM_Nuvra_Tower9": tower(9, 1800, 1300, "M_Nuvra_FacadeWhite"),
    "SM_Nuvra_House": house(),
    "SM_Nuvra_CityBlock": city_block(),
    "SM_Nuvra_Lounger": lounger(),
}


def cube(name, x0, x1, y0, y1, z0, z1, material, collision=True):
    a = {"class": "StaticMeshActor", "name": name, "location": [(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2],
         "scale": [(x1 - x0) / 100, (y1 - y0) / 100, (z1 - z0) / 100],
         "components": {"StaticMeshComponent": {"mesh": "/Engine/BasicShapes/Cube", "materials": [material]}}}
    if not collision:
        a["components"]["StaticMeshComponent"]["collisionProfile"] = "NoCollision"
        a["components"]["StaticMeshComponent"]["castShadow"] = False
    return a


def instances(cls, name, mesh_path, transforms):
    component = "SharedGeometry" if cls == "TalmoSceneInstances" else "CityInstances"
    return {"class": "/Script/Talmorune." + cls, "name": name, "location": [0, 0, 0],
            "components": {component: {"mesh": mesh_path, "properties": {"PerInstanceTransforms": transforms}}}}


def t(x, y, z=GROUND, yaw=0.0, s=(1, 1, 1)):
    return {"location": [round(x, 1), round(y, 1), round(z, 1)], "rotation": [0, round(yaw, 1), 0], "scale": [round(v, 3) for v in s]}


def build_map():
    rnd = random.Random(19)
    actors = [{"class": "PlayerStart", "name": "Nuvra_PlayerStart", "location": [-13000, 21000, GROUND + 92], "rotation": [0, 180, 0]}]
    grass = SITE + "M_Grass"
    lake = (-31600, -25600, -25000, -19500)
    pool = (-13000, -12000, -23000, -21900)
    # The ground: whole pieces around the lake's and the pool's basins.
    g = [(-46000, 2000, -19500, 27000), (-46000, 2000, -27000, -25000), (-46000, lake[0], -25000, -19500),
         (lake[1], pool[0], -25000, -19500), (pool[1], 2000, -25000, -19500), (pool[0], pool[1], -25000, pool[2]),
         (pool[0], pool[1], pool[3], -19500)]
    for i, (x0, x1, y0, y1) in enumerate(g):
        actors.append(cube("Nuvra_Ground_%02d" % i, x0, x1, y0, y1, GROUND - 200, GROUND, grass))
    actors.append(cube("Nuvra_LakeBed", lake[0], lake[1], lake[2], lake[3], GROUND - 400, GROUND - 150, MAT + "M_Nuvra_Sand"))
    actors.append(cube("Nuvra_LakeWater", lake[0], lake[1], lake[2], lake[3], GROUND - 72, GROUND - 70, MAT + "M_Nuvra_LakeWater", collision=False))
    actors.append(cube("Nuvra_PoolBasin", pool[0], pool[1], pool[2], pool[3], GROUND - 400, GROUND - 160, MAT + "M_Nuvra_PoolTile"))
    actors.append(cube("Nuvra_PoolWater", pool[0], pool[1], pool[2], pool[3], GROUND - 17, GROUND - 15, MAT + "M_Nuvra_PoolWater", collision=False))
    # The pool deck around the basin, and its loungers.
    deck = [(-13600, -13000, -23600, -21300), (-12000, -11400, -23600, -21300), (-13000, -12000, -23600, -23000), (-13000, -12000, -21900, -21300)]
    for i, (x0, x1, y0, y1) in enumerate(deck):
        actors.append(cube("Nuvra_PoolDeck_%d" % i, x0, x1, y0, y1, GROUND - 10, GROUND + 5, MAT + "M_Nuvra_Paving"))
    actors.append(instances("TalmoSceneInstances", "Nuvra_PoolLoungers", MESH + "SM_Nuvra_Lounger",
                            [t(-13300, -23300 + 350 * k, GROUND + 5, 0) for k in range(6)]))
    actors.append(instances("TalmoSceneInstances", "Nuvra_Clubhouse", MESH + "SM_Nuvra_House", [t(-12500, -24500, GROUND + 5, 180, (1.3, 1.2, 1.1))]))
    # The street, its sidewalks and paint.
    actors.append(cube("Nuvra_Street", -42000, 0, 20300, 21700, GROUND - 10, GROUND + 2, SITE + "M_Asphalt"))
    actors.append(cube("Nuvra_SidewalkSouth", -42000, 0, 19800, 20300, GROUND - 10, GROUND + 15, MAT + "M_Nuvra_Paving"))
    actors.append(cube("Nuvra_SidewalkNorth", -42000, 0, 21700, 22200, GROUND - 10, GROUND + 15, MAT + "M_Nuvra_Paving"))
    for k in range(28):
        x0 = -41500 + 1500 * k
        actors.append(cube("Nuvra_StreetPaint_%02d" % k, x0, x0 + 600, 20985, 21015, GROUND + 2, GROUND + 2.5, SITE + "M_Road_Paint_White", collision=False))
    # The towers whose facade the street looks at, and the houses across it.
    towers = [t(x, 19000 - 700, GROUND, 0) for x in (-27200, -24375, -21550)]
    actors.append(instances("TalmoSceneInstances", "Nuvra_Towers12", MESH + "SM_Nuvra_Tower12", towers))
    actors.append(instances("TalmoSceneInstances", "Nuvra_Towers9", MESH + "SM_Nuvra_Tower9",
                            [t(-31000, 18600, GROUND, 0), t(-18000, 18600, GROUND, 0), t(-34500, 18600, GROUND, 0)]))
    actors.append(instances("TalmoSceneInstances", "Nuvra_Houses", MESH + "SM_Nuvra_House",
                            [t(-38000 + 1800 * k, 23400, GROUND, 0) for k in range(20)]))
    # Lamps and trees along the street, trees round the lake.
    lamps = [t(-41000 + 2500 * k, 20150, GROUND + 15, 90) for k in range(17)] + [t(-39750 + 2500 * k, 21850, GROUND + 15, -90) for k in range(16)]
    actors.append(instances("TalmoSceneInstances", "Nuvra_StreetLamps", "/Game/Talmorune/Site/Meshes/SM_Site_LampPost", lamps))
    trees = [t(-41800 + 1250 * k, 22500, GROUND, 37 * k, (0.9 + 0.1 * (k % 3),) * 3) for k in range(34)]
    for k in range(24):
        a = 2 * math.pi * k / 24
        trees.append(t(-28600 + 3600 * math.cos(a), -22250 + 3300 * math.sin(a), GROUND, 15 * k, (1.1,) * 3))
    actors.append(instances("TalmoSceneInstances", "Nuvra_Trees", "/Game/Talmorune/Site/Meshes/SM_Site_Tree", trees))
    # The city around the condominium, for the aerial view: blocks that keep off the street, the lake and the pool.
    blocks = []
    while len(blocks) < 90:
        x, y = rnd.uniform(-45000, 1000), rnd.uniform(-26000, 26000)
        if 17000 < y < 25000 or (-33000 < x < -24000 and -26000 < y < -18000) or (-15000 < x < -10000 and -26000 < y < -20000):
            continue
        if -8000 < x < 2000 and -8000 < y < 8000:
            continue  # the open ground the aerial view looks at
        w, d, h = rnd.uniform(12, 30), rnd.uniform(12, 30), rnd.uniform(10, 45)
        blocks.append(t(x, y, GROUND, rnd.choice([0, 90]), (w, d, h)))
    actors.append(instances("NuvraCityInstances", "Nuvra_City", MESH + "SM_Nuvra_CityBlock", blocks))
    env = {"sunRotation": [-35, 140, 0], "sunColor": [1.0, 0.93, 0.82], "sunIntensity": 3.3, "skyColor": [0.4, 0.6, 0.88],
           "horizonColor": [0.85, 0.86, 0.86], "groundColor": [0.28, 0.3, 0.24], "fogColor": [0.78, 0.82, 0.86],
           "fogDensity": 1.2e-05, "ambient": [0.34, 0.36, 0.4]}
    return {"environment": env, "actors": actors}


def write(path, data, compact=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        if compact:
            f.write('{\n\t"environment": %s,\n\t"actors": [\n' % json.dumps(data["environment"]))
            f.write(",\n".join("\t\t" + json.dumps(a) for a in data["actors"]))
            f.write("\n\t]\n}\n")
        else:
            json.dump(data, f, indent="\t")
            f.write("\n")


def main():
    for name, data in MATERIALS.items():
        write(os.path.join("Content", "Talmorune", "Nuvra", "Materials", name + ".mat.json"), data)
    for name, data in MESHES.items():
        write(os.path.join("Content", "Talmorune", "Nuvra", "Geometry", name + ".mesh.json"), data)
    write(os.path.join("Content", "Maps", "Condominium.json"), build_map(), compact=True)


if __name__ == "__main__":
    main()
