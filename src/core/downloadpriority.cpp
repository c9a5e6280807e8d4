/*
 * Tells the named priorities from other numbers cast to the enum: 6 passes as High, 2 gives false.
 */
#include "downloadpriority.h"

bool BitTorrent::isValidDownloadPriority(const DownloadPriority priority)
{
    switch (priority)
    {
    case DownloadPriority::Mixed:
    case DownloadPriority::Ignored:
    case DownloadPriority::Normal:
    case DownloadPriority::High:
    case DownloadPriority::Maximum:
        return true;
    }
    return false;
}
