#pragma once

#include "core/path.h"

// Removes one file when it goes out of scope, unless it was disarmed first.
class FileRemovalGuard
{
public:
    explicit FileRemovalGuard(const Path &path = {});
    ~FileRemovalGuard();

    FileRemovalGuard(const FileRemovalGuard &) = delete;
    FileRemovalGuard &operator=(const FileRemovalGuard &) = delete;

    void setArmed(bool armed);

private:
    Path m_path;
    bool m_armed = true;
};
