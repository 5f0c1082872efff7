// The game's reflected enumerations, shared by several subsystems.
#pragma once

#include "Engine/Object/Class.h"

// Ignition of every drivable machine; Starting lasts 0.8 s.
TALMO_ENUM(ETalmoIgnition, Off, Starting, Running)

// The reach stacker's docking guide.
TALMO_ENUM(ETalmoDockGuide, NoTarget, Approach, Ready, Locked, Supported, Blocked)

// Shape of a grip's contact surface.
TALMO_ENUM(ETalmoGripSurface, Capsule, Sphere, Box, Torus)

// Kind of grip; keys the authored pose records.
TALMO_ENUM(ETalmoGripType, Power, Cylindrical, Spherical, Pinch, Precision, Handle, SteeringWheel, Lever)

// Phases of the sea incident.
TALMO_ENUM(ETalmoSeaIncident, Idle, Sinking, Escaped, Approach, Attack, Dead)

// The tow truck's panel actions; button i runs action i.
TALMO_ENUM(ETalmoTowAction, PTO, SlideOut, SlideIn, TiltUp, TiltDown, Cable, Hook, Pull, Lower, Straps, Travel, Stop)

// The ship-to-shore crane's operations; the code is the index into its name table.
TALMO_ENUM(ETalmoCraneCommand, Power, Stop, FineSpeed, CameraView, RailLeft, RailRight, TrolleyForward, TrolleyBack, HoistUp,
           HoistDown, LockToggle, UnlockCargo, ParkEmpty, GoToShip, NextTruck, GoToTruck, RotateLeft, RotateRight,
           AlignCorners, ZoomMonitor)
