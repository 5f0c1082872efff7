// The program: runs the application with the command line.
#include "Engine/App/Application.h"

int main(int Argc, char** Argv) { return RunApplication(Argc, Argv); }
