// POSIX builds only: the UTF-8 text of a string-table id, or null when the id is not in the table.
#pragma once

const char* FindStringResource(unsigned id);
