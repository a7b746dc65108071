// A fresh temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace vntest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder in Win32 form ("Z:\tmp\vnt1A2B" on POSIX), without a trailing backslash.
    const std::string& path() const { return path_; }
    // path() + "\" + name.
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

} // namespace vntest
