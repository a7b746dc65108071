// The process's terminal: whether the standard streams are one, and reading a line without echo.
#pragma once

#include "archiver/entry_name.h"

class CancelSignal;

bool StdinIsTerminal();
bool StderrIsTerminal();

// Writes prompt to standard error, reads one line from the terminal with echo off and restores
// the echo. False at the end of input, on Ctrl+C (cancel is then raised) or for text that is not
// valid.
bool ReadSecretLine(const char* prompt, WideString& line, CancelSignal* cancel);
