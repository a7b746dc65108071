// The extractor stub of self-extracting archives: vnsfx.exe beside the running tool.
#pragma once

#include <string>

inline constexpr const char* kStubFileName = "vnsfx.exe";

// The folder of the running executable with its trailing separator, or "" when unknown.
std::string RunningToolFolder();

// The stub's path in toolFolder; false with a one-line reason when there is none.
bool FindDefaultStub(const std::string& toolFolder, std::string& stubPath, std::string& error);
