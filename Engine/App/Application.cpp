// Placeholder loop until platform services and maps land: one world, ticked until the watchdog.
#include "Engine/App/Application.h"

#include "Engine/World/World.h"

int RunApplication(int Argc, char** Argv)
{
    UWorld* World = UWorld::CreateWorld();
    World->BeginPlay();
    for (int i = 0; i < 10; ++i) World->Tick(1.f / 60.f);
    UWorld::DestroyWorld(World);
    return 0;
}
