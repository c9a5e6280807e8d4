#pragma once

#include <QtGlobal>
#include <QString>

#include "core/path.h"

namespace Net
{
    // What to fetch and how; the setters return the request so that calls can be chained.
    class DownloadRequest
    {
    public:
        DownloadRequest(const QString &url);

        QString url() const;
        DownloadRequest &setUrl(const QString &url);

        // Empty means the program's default user agent.
        QString userAgent() const;
        DownloadRequest &setUserAgent(const QString &userAgent);

        // Largest accepted body in bytes; 0 or less means no limit.
        qint64 limit() const;
        DownloadRequest &setLimit(qint64 limit);

        bool saveToFile() const;
        DownloadRequest &setSaveToFile(bool value);

        // Where to save the body; empty means a new temporary file.
        Path destFileName() const;
        DownloadRequest &setDestFileName(const Path &destFileName);

        // Strict: a TLS error fails the download even where the preferences say
        // to ignore TLS errors (for what is run as code, such as search plug-ins).
        bool strictSSL() const;
        DownloadRequest &setStrictSSL(bool strict);

    private:
        QString m_url;
        QString m_userAgent;
        qint64 m_limit = 0;
        bool m_saveToFile = false;
        Path m_destFileName;
        bool m_strictSSL = false;
    };
}
