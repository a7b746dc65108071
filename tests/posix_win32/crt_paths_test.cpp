// _splitpath and _makepath as the Microsoft C runtime does them.
#include "win32_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The drive is only a leading letter and colon. The folder runs to the last slash of either kind
// and keeps it. The extension starts at the last dot of the final name only, so "b.c" inside a
// folder is not split, ".hidden" is all extension with an empty name, and a UNC server and share
// fall into the folder.
TEST(Win32Runtime, SplitPath) {
    const struct {
        const char* path;
        const char* drive;
        const char* dir;
        const char* fname;
        const char* ext;
    } cases[] = {
        {"Z:\\tmp\\out\\file.txt", "Z:", "\\tmp\\out\\", "file", ".txt"},
        {"c:/a/b.c/name", "c:", "/a/b.c/", "name", ""},
        {"archive.tar.gz", "", "", "archive.tar", ".gz"},
        {"dir\\.hidden", "", "dir\\", "", ".hidden"},
        {"Z:", "Z:", "", "", ""},
        {"\\\\server\\share\\x.y", "", "\\\\server\\share\\", "x", ".y"},
        {"folder\\", "", "folder\\", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(fname, c.fname);
        EXPECT_STREQ(ext, c.ext);
        // Each output may be left out.
        _splitpath(c.path, nullptr, dir, nullptr, nullptr);
        EXPECT_STREQ(dir, c.dir);
    }
}

// A bare drive letter gets a colon, a folder without a trailing separator gets one, and an
// extension without a dot gets one. Null parts are left out.
TEST(Win32Runtime, MakePath) {
    const struct {
        const char* drive;
        const char* dir;
        const char* fname;
        const char* ext;
        const char* path;
    } cases[] = {
        {"Z:", "\\tmp\\out\\", "file", ".txt", "Z:\\tmp\\out\\file.txt"},
        {"z", "\\tmp", "file", "txt", "z:\\tmp\\file.txt"},
        {nullptr, "a/b/", "c", nullptr, "a/b/c"},
        {"", "", "name", "", "name"},
        {"Z:", nullptr, nullptr, nullptr, "Z:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char path[_MAX_PATH] = {};
        _makepath(path, c.drive, c.dir, c.fname, c.ext);
        EXPECT_STREQ(path, c.path);
    }
}

} // namespace
