// vnarc create: writes an archive or a self-extracting executable from files and folders.
#pragma once

#include "cli/command_table.h"

CommandSpec CreateCommandSpec();
