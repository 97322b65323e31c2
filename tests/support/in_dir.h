// Changes the working folder for as long as the object lives.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

// The constructor notes the current folder before it moves to dir. The destructor goes back there
// and aborts the process if it can't, so nothing runs on in the wrong folder.
class InDir {
public:
    explicit InDir(const std::string& dir)
    {
        char buf[4096];
        if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
        old_ = buf;
        if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
    }
    ~InDir()
    {
        if (chdir(old_.c_str()) != 0) std::abort();
    }
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

private:
    std::string old_;
};
