// vnarc extract: writes the files and folders of an archive into a folder.
#pragma once

#include "cli/command_table.h"

CommandSpec ExtractCommandSpec();
