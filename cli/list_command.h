// vnarc list: the entries of an archive with their sizes, times and attributes.
#pragma once

#include "cli/command_table.h"

CommandSpec ListCommandSpec();
