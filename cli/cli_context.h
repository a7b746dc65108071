// What a command of the tool may touch of its process: the output streams, the environment,
// the terminal and the cancel flag. main() fills it from the real process; tests fill it with
// their own streams and answers.
#pragma once

#include "archiver/entry_name.h"
#include "common/status.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

class CancelSignal;

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
    CliContext(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    std::ostream& out;
    std::ostream& err;
    // The value of an environment variable, if set.
    std::function<std::optional<std::string>(const char* name)> getEnvironment;
    bool stdinIsTerminal = false;
    bool stderrIsTerminal = false;
    // Shows prompt on the terminal and reads one line without echo; false when nothing could be
    // read (end of input, interrupted) or the line is not valid text.
    std::function<bool(const char* prompt, WideString& line)> readSecret;
    // Shows prompt and reads one line with echo (the answer to a question); false at the end of
    // input or when interrupted.
    std::function<bool(const char* prompt, std::string& line)> readLine;
    // Reads all of standard input (create --files-from -); null: the process's own.
    std::function<Status(std::string& bytes)> readStandardInput;
    // Polled between blocks; raised by Ctrl+C.
    CancelSignal* cancel = nullptr;
    // The folder of the running tool, with its trailing separator (where vnsfx.exe is looked for).
    std::string toolFolder;
};
