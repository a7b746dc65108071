// The extractor stub of self-extracting archives: vnsfx.exe beside the running tool, or where an
// installation puts it (share/vnarc beside the tool's bin folder).
#pragma once

#include "common/status.h"

#include <string>
#include <vector>

inline constexpr const char* kStubFileName = "vnsfx.exe";

// The folder of the running executable with its trailing separator, or "" when unknown.
std::string RunningToolFolder();

// Where the stub is looked for, in order: toolFolder itself, then ../share/vnarc/ from it.
std::vector<std::string> StubCandidates(const std::string& toolFolder);

// The first of the candidates that is a file; fails (ErrFailed) with a one-line reason when there
// is none.
Status FindDefaultStub(const std::string& toolFolder, std::string& stubPath);
