// The tool's way to files that are not there yet: each is created new at once, after a free-space
// check that asks the system once per folder and then counts down what was written. Saves the
// look-up and the free-space call of every new file; a name that is taken goes the whole way.
#pragma once

#include "archive/file_writer.h"

#include <cstdint>

class CreateMissingFirst : public MissingFileCreator {
public:
    HANDLE CreateMissing(OutputFolder& folder, const char* name, const char* folderPath,
                         std::uint64_t fileSize) override;

private:
    // Whether folderPath has at least needed bytes free by the count; asks the system when the
    // count is of another folder or would not cover needed.
    bool SpaceCovers(const char* folderPath, std::uint64_t needed);

    char spaceFolder[MAX_PATH + 1] = {}; // the folder last asked about
    std::uint64_t spaceLeft = 0;         // what is left of its free bytes by the count
};
