// The job's result codes as the tool's one-line English messages.
#pragma once

#include "common/result_codes.h"

#include <string>

// "wrong password", "archive is damaged (CRC mismatch)", ... without the code.
std::string ResultText(ResultCode code);
// The same followed by the code: "wrong password (code -13)".
std::string ResultTextWithCode(ResultCode code);
// ResultTextWithCode with --verbose, else ResultText: the code means little to most users.
std::string ResultMessage(ResultCode code, bool verbose);
