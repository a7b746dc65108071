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

// False with a one-line reason (unreadable file, not valid text, longer than 256 UTF-16 units,
// the two prompted entries differ, cancelled).
bool AcquirePassword(const ParsedOptions& parsed, CliContext& context, bool confirm, WideString& password,
                     std::string& error);
