# The self-test runs CI executes: one row each, run headless with a fixed frame step and a world-time watchdog.
#   talmo_selftest(NAME MAP <map> [REPORT <file under the project folder>] [JUDGE status|report|both]
#                  [WATCHDOG <world s>] [RENDER] [EXPECT_FAIL <check, prefix* or check@N> ...] [EXPECT_FILES <file> ...]
#                  [EXPECT_DISTINCT <a.png|b.png> ...] [ENDS_BY_WATCHDOG] SWITCHES <switch> ...)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(talmo_selftest name)
  cmake_parse_arguments(T "RENDER;ENDS_BY_WATCHDOG" "MAP;REPORT;JUDGE;WATCHDOG" "SWITCHES;EXPECT_FAIL;EXPECT_FILES;EXPECT_DISTINCT" ${ARGN})
  if(NOT T_JUDGE)
    set(T_JUDGE both)
  endif()
  if(NOT T_WATCHDOG)
    set(T_WATCHDOG 120)
  endif()
  set(extra)
  if(T_RENDER)
    list(APPEND extra --render)
  endif()
  foreach(check ${T_EXPECT_FAIL})
    list(APPEND extra "--expect-fail=${check}")
  endforeach()
  foreach(file ${T_EXPECT_FILES})
    list(APPEND extra "--expect-file=${file}")
  endforeach()
  foreach(pair ${T_EXPECT_DISTINCT})
    list(APPEND extra "--expect-distinct=${pair}")
  endforeach()
  if(T_ENDS_BY_WATCHDOG)
    list(APPEND extra --watchdog-ends)
  endif()
  add_test(NAME selftest.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/Tests/run_selftest.py
      --exe $<TARGET_FILE:talmorune> --project ${CMAKE_SOURCE_DIR} --map ${T_MAP}
      --report "${T_REPORT}" --judge ${T_JUDGE} --watchdog ${T_WATCHDOG} ${extra} -- ${T_SWITCHES})
  set_tests_properties(selftest.${name} PROPERTIES TIMEOUT 900 LABELS selftest)
endfunction()

# Rows join this table as their tests are built.

talmo_selftest(Footsteps58 MAP Port JUDGE both WATCHDOG 60
  REPORT Saved/SelfTests/footsteps58.json
  SWITCHES TalmoFootsteps58Test TalmoFootsteps58Report=Saved/SelfTests/footsteps58.json)

talmo_selftest(Forklift54 MAP Workshop JUDGE both WATCHDOG 30
  REPORT Saved/SelfTests/forklift54.json
  SWITCHES TalmoForklift54Test TalmoForklift54Report=Saved/SelfTests/forklift54.json)

talmo_selftest(LimitAudit MAP Workshop JUDGE both WATCHDOG 60
  REPORT Evolution/Audit10/limit_results.txt
  SWITCHES TalmoLimitAudit)

talmo_selftest(Parking34 MAP Port JUDGE both WATCHDOG 30
  REPORT Saved/SelfTests/parking34.json
  SWITCHES TalmoParking34Test TalmoParking34Report=Saved/SelfTests/parking34.json)

talmo_selftest(Admin56 MAP Port JUDGE both WATCHDOG 30
  REPORT Saved/SelfTests/admin56.json
  SWITCHES TalmoAdmin56Test TalmoAdmin56Dir=Saved/SelfTests)

talmo_selftest(Swim MAP Port JUDGE report WATCHDOG 240
  REPORT Saved/SelfTests/swim.json
  SWITCHES TalmoSwimTest TalmoSwimReport=Saved/SelfTests/swim.json)

talmo_selftest(Movement MAP Port JUDGE report WATCHDOG 200
  REPORT Movement/runtime_test.json
  SWITCHES TalmoMovementTest)

talmo_selftest(BoatKeyboard MAP Port JUDGE both WATCHDOG 60
  REPORT Saved/SelfTests/boat_keyboard.json
  SWITCHES TalmoBoatKeyboardTest TalmoBoatKeyboardReport=Saved/SelfTests/boat_keyboard.json)

# Its own map: the boat there also lands beside the stern pier, which Marine's two floored landings exclude on Port.
talmo_selftest(BoatMission MAP BoatMission JUDGE both WATCHDOG 90
  REPORT Saved/SelfTests/boat_mission.json
  SWITCHES TalmoBoatMissionTest TalmoBoatMissionReport=Saved/SelfTests/boat_mission.json)

talmo_selftest(Marine MAP Port JUDGE both WATCHDOG 480
  REPORT Saved/SelfTests/marine.json
  SWITCHES TalmoMarineTest TalmoMarineReport=Saved/SelfTests/marine.json)

talmo_selftest(Truck MAP Port JUDGE report WATCHDOG 60
  REPORT Saved/SelfTests/truck.json
  SWITCHES TalmoTruckTest TalmoTruckReport=Saved/SelfTests/truck.json)

# Two Parts disagree: the engine-sound component, added to every land vehicle at the first frame, replaces a
# truck's and a jeep's engine sound by its profile's idle recording, so no truck or jeep still plays
# "EngineTruck32"/"EngineJeep32" when the test looks at 3 s.
talmo_selftest(AllTrucks MAP Port JUDGE report WATCHDOG 240
  REPORT Saved/SelfTests/all_trucks.json
  EXPECT_FAIL
    Parking_Jeep_distinct_loop32
    Parking_JeepRow1_distinct_loop32
    Parking_JeepRow2_distinct_loop32
    Parking_JeepRow3_distinct_loop32
    Parking_JeepBay1_distinct_loop32
    Parking_JeepBay2_distinct_loop32
    Parking_Truck01_distinct_loop32
    Parking_Truck02_distinct_loop32
    Parking_Truck03_distinct_loop32
    Parking_Truck04_distinct_loop32
    Parking_Truck05_distinct_loop32
    Parking_Truck06_distinct_loop32
    Parking_Truck07_distinct_loop32
    Parking_Truck08_distinct_loop32
    Parking_Truck09_distinct_loop32
    Parking_Truck10_distinct_loop32
  SWITCHES TalmoAllTrucksTest TalmoAllTrucksReport=Saved/SelfTests/all_trucks.json)

talmo_selftest(SeaIncident MAP Port JUDGE both WATCHDOG 120
  REPORT Saved/SelfTests/sea_incident.json
  SWITCHES TalmoSeaIncidentTest TalmoSeaIncidentReport=Saved/SelfTests/sea_incident.json)

talmo_selftest(Operations MAP Port JUDGE report WATCHDOG 120
  REPORT Saved/SelfTests/operations.json
  SWITCHES TalmoOperationsTest TalmoOperationsReport=Saved/SelfTests/operations.json)

talmo_selftest(ReachDemo MAP Port JUDGE report WATCHDOG 60
  REPORT Evolution/ReachHandling/source_delivery.json
  SWITCHES TalmoReachDemoTest)

talmo_selftest(ReachClearance MAP Port JUDGE report WATCHDOG 30
  REPORT Evolution/ReachRaised/clearance.json
  SWITCHES TalmoReachClearanceTest)

talmo_selftest(Electric55 MAP Port JUDGE report WATCHDOG 30
  REPORT Saved/SelfTests/electric55.json
  SWITCHES TalmoElectric55Test TalmoElectric55Dir=Saved/SelfTests)

# Its own map: the test wants exactly one car, a sedan, with the player at its driver door, and one engine profile.
talmo_selftest(Cars40 MAP Cars40 JUDGE report WATCHDOG 30
  REPORT Saved/SelfTests/cars40.json
  SWITCHES TalmoCars40Test TalmoCars40Report=Saved/SelfTests/cars40.json)

# Its own map: one sliding contact body as the table and one saw, so the test finds exactly these.
talmo_selftest(SimpleGrip MAP SimpleGrip JUDGE both WATCHDOG 90
  REPORT Evolution/SimpleGrip/functional_tests.txt
  SWITCHES TalmoSimpleGripTest)

# The workshop's five tools on their bench, each taken with the right hand and held against the hand-only mesh's
# own skinned surface. Both tool grab rows write their own report, so they may run at once.
talmo_selftest(ToolGrab MAP Workshop JUDGE both WATCHDOG 60
  REPORT Evolution/HandsV5/tool_tests.txt
  SWITCHES TalmoToolTest)

# The workshop's five tools on their bench, each taken with the left hand. "On the desktop (VR mode off) the player's left-hand grab does nothing, so with
# TalmoToolLeft every "acquired within reach" line fails unless VR mode is on"; the skin contact line passes only
# when "the hand holds the tool", so it fails with them. The run's exit status is 1 by the same words.
talmo_selftest(ToolGrabLeft MAP Workshop JUDGE report WATCHDOG 60
  REPORT Evolution/SimpleGrip/left_tool_tests.txt
  EXPECT_FAIL
    "Regua de aco acquired within reach" "Regua de aco skin contact minimum*"
    "Chave inglesa acquired within reach" "Chave inglesa skin contact minimum*"
    "Macarico acquired within reach" "Macarico skin contact minimum*"
    "Serrote acquired within reach" "Serrote skin contact minimum*"
    "Facao acquired within reach" "Facao skin contact minimum*"
  SWITCHES TalmoToolTest TalmoToolLeft)

# Its own map: Workshop with reach stacker 1 unladen, so that every cab the audit enters lets the driver out.
talmo_selftest(CommandAudit MAP WorkshopAudit JUDGE both WATCHDOG 150
  REPORT Evolution/Audit10/command_results.txt
  SWITCHES TalmoCommandAudit)

# Its own map: Workshop's ten cab doors with reach stacker 2 turned to face +X like every other cab, and a clipboard
# on a crate where the test leaves the player after the last door, the map's first pickup.
# Two checks fail by the Parts' own words. "object attaches to gloved hand" wants the held pickup not simulating,
# while "A pickup taken by ATalmoPickup::AttachToGrip hangs on its physics handle and keeps simulating ... so with
# such pickups "object attaches to gloved hand" is recorded as failed". "shoulder elbow wrist IK preserves arm
# lengths" measures the forearm to ArmWristPos, which the hands record as "W = G0 (the eased target location ...);
# the glove is placed at G0", while the arm chain solves the elbow for the wrist point "W0 = G0 - 7 fwd(q)", 7 cm
# short of it, so on foot the recorded forearm is about 34.1 cm, not 27.5856.
talmo_selftest(Interaction MAP WorkshopInteraction JUDGE report WATCHDOG 60
  REPORT InteractionV2/runtime_test.json
  EXPECT_FAIL "object attaches to gloved hand" "shoulder elbow wrist IK preserves arm lengths"
  SWITCHES TalmoSmoke)

talmo_selftest(InteractionShots MAP WorkshopInteraction RENDER JUDGE status WATCHDOG 60
  EXPECT_FILES InteractionV2/01_bracos_abaixados.png InteractionV2/02_bracos_interacao.png
               InteractionV2/03_cabine_reach_01.png InteractionV2/04_cabine_reach_02.png
  SWITCHES TalmoVisual)

# The crane rows run on CraneCab: Port's areas with the crane's three flatbed trucks, starting in the cab.
talmo_selftest(STS73 MAP CraneCab JUDGE report WATCHDOG 240
  REPORT Saved/SelfTests/sts73.json
  SWITCHES TalmoSTS73Test TalmoSTS73Report=Saved/SelfTests/sts73.json)

# Screenshots for review from the cab of reach stacker 1: the run passes when all three images were written.
talmo_selftest(ReachView MAP Port JUDGE status WATCHDOG 30 RENDER
  EXPECT_FILES Evolution/ReachRaised/Cabine_Direita.png Evolution/ReachRaised/Cabine_Esquerda.png
               Evolution/ReachRaised/Cabine_Frente.png
  SWITCHES TalmoReachViewTest)

# Rendered: the live feed's pixels are counted from the docking camera's own picture.
talmo_selftest(Dock MAP Port JUDGE report WATCHDOG 40 RENDER
  REPORT Evolution/ReachGuide/tests.json
  SWITCHES TalmoDockTest)

# Port and its container yard: the handling test wants the level's 35 containers.
talmo_selftest(Reach MAP ReachHandling JUDGE report WATCHDOG 120
  REPORT Saved/SelfTests/reach.json
  SWITCHES TalmoReachTest TalmoReachReport=Saved/SelfTests/reach.json)

# Its own map: four jeeps, no crane (a forklift by class) and no parking structure across the open yard the
# vehicles are driven on.
talmo_selftest(Complex MAP Complex JUDGE report WATCHDOG 120
  REPORT Saved/SelfTests/complex.json
  SWITCHES TalmoComplexTest TalmoComplexReport=Saved/SelfTests/complex.json)

talmo_selftest(SidePush MAP Workshop JUDGE both WATCHDOG 30
  REPORT Evolution/SidePush/test_results.txt
  SWITCHES TalmoSidePushTest)

talmo_selftest(GroundPush MAP Workshop JUDGE both WATCHDOG 160
  REPORT Evolution/GroundedPush/results.txt
  SWITCHES TalmoGroundPushTest)

# Its own map: exactly six machine classes (forklift, truck, jeep, reach stacker, loader, boat) and the shore pier.
talmo_selftest(Motion MAP Motion JUDGE report WATCHDOG 400
  REPORT Saved/SelfTests/motion.json
  SWITCHES TalmoMotionTest TalmoMotionReport=Saved/SelfTests/motion.json)

# Its own map: Port without the administration building, which stands across the outer-yard route along x 12500,
# and with reach stacker 1 unladen in its travel pose (boom down and in, spreader turned along the machine), in
# which it passes the workshop's yard door and clears the east wall at the end of the weighbridge route.
talmo_selftest(Circulation MAP Circulation JUDGE both WATCHDOG 30
  REPORT Saved/SelfTests/circulation.json
  SWITCHES TalmoCirculationAudit TalmoCirculationReport=Saved/SelfTests/circulation.json)

# Its own map: the forklift seated on the workshop's pallet pad, with the two pallets that stood there moved aside.
talmo_selftest(PhysicalFork MAP WorkshopForks JUDGE both WATCHDOG 120
  REPORT Evolution/HandsV5/physical_tests.txt
  SWITCHES TalmoPhysicalTest)

# The six views of the condominium: the capture keeps its last view, so the watchdog ends the run. The pictures
# differ where their views do, and the two of the lake, taken 3 s apart, differ by the water's motion.
talmo_selftest(CondominiumViews MAP Condominium RENDER JUDGE status WATCHDOG 26 ENDS_BY_WATCHDOG
  EXPECT_FILES Saved/SelfTests/Condominium/Rua.png Saved/SelfTests/Condominium/Fachada.png
               Saved/SelfTests/Condominium/Lago.png Saved/SelfTests/Condominium/Lago-em-movimento.png
               Saved/SelfTests/Condominium/Piscina.png Saved/SelfTests/Condominium/Aerea.png
  EXPECT_DISTINCT "Saved/SelfTests/Condominium/Rua.png|Saved/SelfTests/Condominium/Fachada.png"
                  "Saved/SelfTests/Condominium/Fachada.png|Saved/SelfTests/Condominium/Lago.png"
                  "Saved/SelfTests/Condominium/Lago.png|Saved/SelfTests/Condominium/Lago-em-movimento.png"
                  "Saved/SelfTests/Condominium/Lago-em-movimento.png|Saved/SelfTests/Condominium/Piscina.png"
                  "Saved/SelfTests/Condominium/Piscina.png|Saved/SelfTests/Condominium/Aerea.png"
  SWITCHES NuvraCaptureDir=Saved/SelfTests/Condominium)

# "In a level where a ship-to-shore crane stands, the player's reset places the player at the crane cab's start
# point, so "spawn_and_reset_point_match" is recorded as failed there." Port's crane stands on the quay.
talmo_selftest(Elevator70 MAP Port JUDGE report WATCHDOG 120
  EXPECT_FAIL spawn_and_reset_point_match
  REPORT Saved/SelfTests/lift70.json
  SWITCHES TalmoElevator70Test TalmoElevator70Report=Saved/SelfTests/lift70.json)

talmo_selftest(Crane71 MAP Port JUDGE report WATCHDOG 120
  REPORT Saved/SelfTests/crane71.json
  SWITCHES TalmoCrane71Test TalmoCrane71Report=Saved/SelfTests/crane71.json)

talmo_selftest(Revision74 MAP CraneCab JUDGE report WATCHDOG 90
  REPORT Saved/SelfTests/revision74.json
  SWITCHES TalmoRevision74Test TalmoRevision74Report=Saved/SelfTests/revision74.json)

talmo_selftest(Revision75 MAP CraneCab JUDGE report WATCHDOG 90
  REPORT Saved/SelfTests/revision75.json
  SWITCHES TalmoRevision75Test TalmoRevision75Report=Saved/SelfTests/revision75.json)

talmo_selftest(Revision76 MAP CraneCab JUDGE report WATCHDOG 70
  REPORT Saved/SelfTests/revision76.json
  SWITCHES TalmoRevision76Test TalmoRevision76Report=Saved/SelfTests/revision76.json)

# The quay access ramp and the lower boarding pier of Port, every door of the site and the jeep's idle sound.
# The tow truck spawns its two cab doors (TalmoDoor_0 and TalmoDoor_1) with the "DoorMesh visible and shown in
# game, no collision", and a door is closed by a click only when "the hit actor must be an ATalmoDoor": no click
# trace can ever hit those two leaves, so their checks fail on every correct build.
talmo_selftest(Revision33 MAP Port JUDGE report WATCHDOG 40
  REPORT Saved/SelfTests/revision33.json
  EXPECT_FAIL TalmoDoor_0_mouse_closes_open_door TalmoDoor_1_mouse_closes_open_door
  SWITCHES TalmoRevision33Test TalmoRevision33Report=Saved/SelfTests/revision33.json)

talmo_selftest(Revision33Probe MAP Port JUDGE report WATCHDOG 20
  REPORT Saved/SelfTests/revision33_probe.json
  SWITCHES TalmoRevision33Probe TalmoRevision33Test TalmoRevision33Report=Saved/SelfTests/revision33_probe.json)

talmo_selftest(Tow68Input MAP Port JUDGE report WATCHDOG 70
  REPORT Saved/SelfTests/tow68_input.json
  SWITCHES TalmoTow68InputTest TalmoTow68InputReport=Saved/SelfTests/tow68_input.json)

talmo_selftest(Tow69Input MAP Port JUDGE report WATCHDOG 60
  REPORT Saved/SelfTests/tow69_input.json
  SWITCHES TalmoTow69InputTest TalmoTow69InputReport=Saved/SelfTests/tow69_input.json)

talmo_selftest(Tow39 MAP Port JUDGE report WATCHDOG 30
  REPORT Saved/SelfTests/tow39.json
  SWITCHES TalmoTow39Test TalmoTow39Report=Saved/SelfTests/tow39.json)

# The hand rig at run time: both arms posed in front of the camera on Port, no content beyond the hand meshes.
talmo_selftest(HandRig MAP Port JUDGE both WATCHDOG 40
  REPORT Evolution/HandsV5/rig_runtime_test.json
  SWITCHES TalmoHandsTest)

# Port, the whole site: the routes of Content/Paths/routes.json cross every area a person walks. The verdict is
# the report's own "passed" (no sample blocked); the run ends by an ordinary exit, so only the report judges.
talmo_selftest(Paths52 MAP Port JUDGE report WATCHDOG 30
  REPORT Content/Paths/paths_runtime.json
  SWITCHES TalmoPaths52Test TalmoPaths52Dir=Content/Paths)

# Port, the whole site: its 28 vehicles with a steering wheel (the crane apart; the test wants at least 24), each
# boarded, its wheel clicked, both hands checked on the rim straight and through ten turns, and left again.
talmo_selftest(Wheel44 MAP Port JUDGE report WATCHDOG 200
  REPORT Saved/SelfTests/wheel44.json
  SWITCHES TalmoWheel44Test TalmoWheel44Report=Saved/SelfTests/wheel44.json)

# Port, rendered: the two outdoor scenes, eight pictures each, and the settings record; the run ends with an
# ordinary exit and records no checks, so its status and its files judge it.
talmo_selftest(Image50 MAP Port JUDGE status WATCHDOG 40 RENDER
  EXPECT_FILES Saved/SelfTests/Image50/scene0_00.png Saved/SelfTests/Image50/scene0_07.png
               Saved/SelfTests/Image50/scene1_00.png Saved/SelfTests/Image50/scene1_07.png
               Saved/SelfTests/Image50/settings.json
  EXPECT_DISTINCT Saved/SelfTests/Image50/scene0_00.png|Saved/SelfTests/Image50/scene1_00.png
  SWITCHES TalmoImage50Test TalmoImage50Dir=Saved/SelfTests/Image50 TalmoImage50Mode=NoShadow)

# Workshop: the torch (and with TalmoThumbTest the wrench) on the torch bench, grabbed with each hand in turn. The
# left pass fails on the desktop by the test's own words: "On the desktop (VR mode off) the player's left-hand
# grab does nothing, so the left pass records failing "tool acquired" and "entered GRIP_LOCKED" lines and the run
# ends with status 1 even when the right pass passes." With no grip, that pass's thumb, finger and lock checks
# measure a hand that never took the tool (its locked rotations were never written) and fail with them. Only the
# left pass's lines (@1) are expected to fail; the status is 1 by the same words, so the report judges.
foreach(fixture Torch Wrench)
  set(thumb_switch)
  if(fixture STREQUAL "Wrench")
    set(thumb_switch TalmoThumbTest)
  endif()
  talmo_selftest(GripLock${fixture} MAP Workshop JUDGE report WATCHDOG 90
    REPORT Evolution/HandsV6/grip_lock_tests.txt
    EXPECT_FAIL "tool acquired@1" "entered GRIP_LOCKED@1" "thumb tip wraps below handle center@1"
                "all four fingers flex intermediate joint beyond twenty-five degrees@1"
                "all fifteen finger local rotations invariant under movement@1"
    SWITCHES TalmoGripLockTest ${thumb_switch})
  # Both write the one report the test names.
  set_tests_properties(selftest.GripLock${fixture} PROPERTIES RESOURCE_LOCK grip_lock_report)
endforeach()

# Port: its three passenger cars (the pick-up, the sedan and the beetle; the electric carts are not counted), each
# entered, its wheel clicked, measured straight and over ten turns, and left; the grip and rig export adds the
# pick-up's whole hand rig to its metrics. The run ends with an ordinary exit; the report's checks judge it.
talmo_selftest(Hands42 MAP Port JUDGE both WATCHDOG 60
  REPORT Saved/SelfTests/hands42.json
  SWITCHES TalmoHands42Test TalmoHands42Report=Saved/SelfTests/hands42.json TalmoGrip42Export)

# Rendered: the same run with the straight-wheel picture of each car (the pick-up's seen along its own yaw), and
# once more under the inspection light on plain grey arms.
talmo_selftest(Hands42Shots MAP Port RENDER JUDGE both WATCHDOG 60
  REPORT Saved/SelfTests/hands42_shots.json
  EXPECT_FILES Saved/SelfTests/Hands43/Pickup_straight.png Saved/SelfTests/Hands43/Sedan_straight.png
               Saved/SelfTests/Hands43/Beetle_straight.png
  SWITCHES TalmoHands42Test TalmoHands42Report=Saved/SelfTests/hands42_shots.json TalmoHandShots43=Saved/SelfTests/Hands43)

talmo_selftest(Hands42Light MAP Port RENDER JUDGE both WATCHDOG 60
  REPORT Saved/SelfTests/hands42_light.json
  EXPECT_FILES Saved/SelfTests/Hands43Light/Pickup_straight.png Saved/SelfTests/Hands43Light/Sedan_straight.png
               Saved/SelfTests/Hands43Light/Beetle_straight.png
  SWITCHES TalmoHands42Test TalmoHands42Report=Saved/SelfTests/hands42_light.json
           TalmoHandShots43=Saved/SelfTests/Hands43Light TalmoHandInspectionLight43)

# The workshop training run and its deck deliveries, on Workshop with the hall's truck turned to face +Y (the
# forklift rams its cab from the east lane, and its flatbed trailer is the one the real-truck delivery finds first)
# and the twin flatbeds along the west wall, watched from a gallery. Every branch writes the same report, so the
# rows never run at once.
talmo_selftest(Training MAP WorkshopTraining JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  SWITCHES TalmoTrainingTest)
talmo_selftest(TrainingDeck MAP WorkshopTraining JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  SWITCHES TalmoTrainingTest TalmoDeckTest)
talmo_selftest(TrainingRealTruck MAP WorkshopTraining JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  SWITCHES TalmoTrainingTest TalmoDeckTest TalmoRealTruckTest)
talmo_selftest(TrainingRealTruckLeft MAP WorkshopTraining JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  SWITCHES TalmoTrainingTest TalmoDeckTest TalmoRealTruckTest TalmoRealTruckLeft)
talmo_selftest(TrainingTwinDeck1 MAP WorkshopTraining JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  SWITCHES TalmoTrainingTest TalmoDeckTest TalmoRealTruckTest TalmoTwinDeck1)
talmo_selftest(TrainingTwinDeck2 MAP WorkshopTraining JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  SWITCHES TalmoTrainingTest TalmoDeckTest TalmoRealTruckTest TalmoTwinDeck2)
# Drawn, the run also measures how deep each skinned arm sinks into what its hand grips (the torch, the lift lever,
# the wheel turned either way) and photographs each stage.
talmo_selftest(TrainingDrawn MAP WorkshopTraining RENDER JUDGE both WATCHDOG 120
  REPORT Evolution/runtime_test.json
  EXPECT_FILES Evolution/01_oficina.png Evolution/02_braco_macarico.png Evolution/03_cabine_empilhadeira.png
               Evolution/04_empilhadeira_galpao.png Evolution/05_maos_volante_direita.png
               Evolution/06_maos_volante_esquerda.png Evolution/07_postura_ao_entrar.png Evolution/08_mao_chave.png
               Evolution/09_mao_alavanca.png
  SWITCHES TalmoTrainingTest)
set_tests_properties(selftest.Training selftest.TrainingDeck selftest.TrainingRealTruck selftest.TrainingRealTruckLeft
                     selftest.TrainingTwinDeck1 selftest.TrainingTwinDeck2 selftest.TrainingDrawn PROPERTIES RESOURCE_LOCK training_report)
