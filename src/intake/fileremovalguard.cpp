#include "fileremovalguard.h"

#include "core/fs.h"

FileRemovalGuard::FileRemovalGuard(const Path &path)
    : m_path {path}
{
}

FileRemovalGuard::~FileRemovalGuard()
{
    // Nobody is left to tell about a failure, so the result is dropped.
    if (m_armed && !m_path.isEmpty())
        (void)Utils::Fs::removeFile(m_path);
}

void FileRemovalGuard::setArmed(const bool armed)
{
    m_armed = armed;
}
