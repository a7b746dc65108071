// How the archiver and the command-line tool report an error: a result code for the program to
// act on and a message for the user. The extractor's own components return bare result codes.
#pragma once

#include "common/result_codes.h"

#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;
    static Status Ok() { return {}; }
    // code: a non-zero result code.
    static Status Error(ResultCode code, std::string message) { return Status(code, std::move(message)); }
    // ErrFailed: what has no code of its own (a refused request, a wrong input).
    static Status Failure(std::string message) { return Error(ErrFailed, std::move(message)); }
    static Status Cancelled() { return Error(ResultAborted, "cancelled"); }
    static Status OutOfMemory() { return Error(ErrNoMemory, "out of memory"); }

    bool ok() const { return resultCode == ResultOk; }
    ResultCode code() const { return resultCode; }
    const std::string& message() const { return text; }

    // The same error with context before its message ("cannot read 'a.txt': " + the reason).
    Status Prefixed(const std::string& prefix) const { return Status(resultCode, prefix + text); }

private:
    Status(ResultCode code, std::string message) : resultCode(code), text(std::move(message)) {}

    ResultCode resultCode = ResultOk;
    std::string text;
};
