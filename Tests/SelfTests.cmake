# The self-test runs CI executes: one row each, run headless with a fixed frame step and a world-time watchdog.
#   talmo_selftest(NAME MAP <map> [REPORT <file under the project folder>] [JUDGE status|report|both]
#                  [WATCHDOG <world s>] [RENDER] [EXPECT_FAIL <check> ...] SWITCHES <switch> ...)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(talmo_selftest name)
  cmake_parse_arguments(T "RENDER" "MAP;REPORT;JUDGE;WATCHDOG" "SWITCHES;EXPECT_FAIL" ${ARGN})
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

# The reach stacker stands out of the collision search lines and its collision boxes carry no machine material.
talmo_selftest(Movement MAP Port JUDGE report WATCHDOG 200
  REPORT Movement/runtime_test.json
  EXPECT_FAIL "existing collision target 1 found"
  SWITCHES TalmoMovementTest)

talmo_selftest(BoatKeyboard MAP Port JUDGE both WATCHDOG 60
  REPORT Saved/SelfTests/boat_keyboard.json
  SWITCHES TalmoBoatKeyboardTest TalmoBoatKeyboardReport=Saved/SelfTests/boat_keyboard.json)

# The boat's landings are the shore and ship piers only, none beside the stern pier at (700, -12030), so the exit
# there is refused; the walk up the ship's access stairs from (610, -12297) does not reach the deck in this map.
talmo_selftest(BoatMission MAP Port JUDGE both WATCHDOG 90
  EXPECT_FAIL stern_pier_exit walk_up_37_stairs cross_actual_guardrail_opening_to_deck return_from_deck_to_stair
              walk_down_to_stern_pier reboard_after_deck_walk
  REPORT Saved/SelfTests/boat_mission.json
  SWITCHES TalmoBoatMissionTest TalmoBoatMissionReport=Saved/SelfTests/boat_mission.json)

# The return trip from the ship landing does not end with a granted exit at the shore landing.
talmo_selftest(Marine MAP Port JUDGE both WATCHDOG 480
  EXPECT_FAIL navigate_return_without_teleport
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

# The crane rows run on CraneCab: Port's areas with the crane's three flatbed trucks, starting in the cab.
talmo_selftest(STS73 MAP CraneCab JUDGE report WATCHDOG 240
  REPORT Saved/SelfTests/sts73.json
  SWITCHES TalmoSTS73Test TalmoSTS73Report=Saved/SelfTests/sts73.json)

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
