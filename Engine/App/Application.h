// The application: command line, config, world and map, the frame loop and the exit status.
#pragma once

int RunApplication(int Argc, char** Argv);
