// Dialog ids are the dialogs' business; the job must not see them.
#pragma once

#include "resource_ids.h"
