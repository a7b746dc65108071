// What tests need to know about the system they run on.
#pragma once

namespace vntest {

// Wine started by root lets root's access rights through, so read-only files open for writing
// there (Windows itself, and Wine run by anyone else, refuse). False on POSIX builds.
bool IsWineRunByRoot();

} // namespace vntest
