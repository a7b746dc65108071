// vnarc test: decodes every file of an archive and checks its size and CRC, writing nothing.
#pragma once

#include "cli/command_table.h"

CommandSpec TestCommandSpec();
