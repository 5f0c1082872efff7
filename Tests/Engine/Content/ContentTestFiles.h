// A temporary folder for content files written by tests, removed with the fixture.
#pragma once

#include "Engine/Core/String.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

class FTempContentDir
{
public:
    explicit FTempContentDir(const char* Name)
        : Root(std::filesystem::temp_directory_path() / (std::string("talmo_") + Name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root);
    }
    ~FTempContentDir() { std::filesystem::remove_all(Root); }

    // Writes Text to Root/Relative (folders created) and returns the file's path.
    FString Write(const std::string& Relative, const std::string& Text) const
    {
        const std::filesystem::path P = Root / Relative;
        std::filesystem::create_directories(P.parent_path());
        std::ofstream(P, std::ios::binary) << Text;
        return FString(P.string());
    }
    FString Path(const std::string& Relative) const { return FString((Root / Relative).string()); }

private:
    std::filesystem::path Root;
};
