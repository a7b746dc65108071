// vnarc: the command-line archiver.
#include "cli/interrupt_signal.h"
#include "cli/job_questions.h"
#include "cli/stub_location.h"
#include "cli/terminal.h"
#include "cli/vnarc.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    InstallInterruptHandlers();
    InterruptSignal interrupt;
    CliContext context(std::cout, std::cerr);
    context.getEnvironment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    context.stdinIsTerminal = StdinIsTerminal();
    context.stderrIsTerminal = StderrIsTerminal();
    context.readSecret = [&interrupt](const char* prompt, WideString& line) {
        return ReadSecretLine(prompt, line, &interrupt);
    };
    context.readLine = ReadAnswerLine;
    context.cancel = &interrupt;
    context.toolFolder = RunningToolFolder();
    const int status = RunVnarc(argc, argv, context);
    std::cout.flush();
    // A console handler waiting after the console was closed may now let the process end.
    SignalCleanupDone();
    return status;
}
