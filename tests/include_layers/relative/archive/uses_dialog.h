// The job must not reach up into the dialogs, not even by a relative path.
#pragma once

#include "../app/main_dialog.h"
