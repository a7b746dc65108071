// Where the password of a command comes from, first match wins: -p PASSWORD, the first line of
// --password-file FILE, the environment variable VNARC_PASSWORD, a prompt without echo when
// standard input is a terminal (asked twice when confirm is set), else the empty password.
#pragma once

#include "cli/cli_context.h"
#include "cli/option_parser.h"

#include <string>

inline constexpr const char* kPasswordVariable = "VNARC_PASSWORD";

// The options that select the source, shared by every command that takes a password.
OptionSpec PasswordOption();
OptionSpec PasswordFileOption();

// The help's warning for commands that take a password: what -p exposes and the safer sources.
inline constexpr const char* kPasswordVisibilityNote =
    "A password given with -p can be seen by other users of the machine (in the list of\n"
    "processes); --password-file FILE, VNARC_PASSWORD or the prompt keep it private.\n";

// True when one of the sources is there: -p or --password-file given (even empty), the variable
// set (even empty), or standard input a terminal to prompt on.
bool HasPasswordSource(const ParsedOptions& parsed, CliContext& context);

// Fails with a one-line reason: ErrRead for a file that cannot be read, ResultAborted when
// cancelled at the prompt, else ErrFailed (not valid text, longer than 256 UTF-16 units, the two
// prompted entries differ, nothing read).
Status AcquirePassword(const ParsedOptions& parsed, CliContext& context, bool confirm, WideString& password);
