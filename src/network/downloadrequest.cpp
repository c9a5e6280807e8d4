/*
 * A plain value holding the settings of one download. The handler keeps a copy and copies it again
 * for each redirection with only the URL replaced, so a setting added here carries over to the
 * hops.
 */
#include "downloadrequest.h"

Net::DownloadRequest::DownloadRequest(const QString &url)
    : m_url {url}
{
}

QString Net::DownloadRequest::url() const
{
    return m_url;
}

Net::DownloadRequest &Net::DownloadRequest::setUrl(const QString &url)
{
    m_url = url;
    return *this;
}

QString Net::DownloadRequest::userAgent() const
{
    return m_userAgent;
}

Net::DownloadRequest &Net::DownloadRequest::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent;
    return *this;
}

qint64 Net::DownloadRequest::limit() const
{
    return m_limit;
}

// Stored as given; the handler watches the size only if the value is above 0.
Net::DownloadRequest &Net::DownloadRequest::setLimit(const qint64 limit)
{
    m_limit = limit;
    return *this;
}

bool Net::DownloadRequest::saveToFile() const
{
    return m_saveToFile;
}

Net::DownloadRequest &Net::DownloadRequest::setSaveToFile(const bool value)
{
    m_saveToFile = value;
    return *this;
}

Path Net::DownloadRequest::destFileName() const
{
    return m_destFileName;
}

// Has an effect only together with setSaveToFile(true); a path alone does not cause the body to be
// written.
Net::DownloadRequest &Net::DownloadRequest::setDestFileName(const Path &destFileName)
{
    m_destFileName = destFileName;
    return *this;
}

bool Net::DownloadRequest::strictSSL() const
{
    return m_strictSSL;
}

// Becomes a mark on the network request, which is read when TLS errors occur.
Net::DownloadRequest &Net::DownloadRequest::setStrictSSL(const bool strict)
{
    m_strictSSL = strict;
    return *this;
}
