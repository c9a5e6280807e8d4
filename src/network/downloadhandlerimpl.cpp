/*
 * Carries one download from the manager's request to its finished() signal. The manager creates
 * the handler and later hands it a running reply; from then on the reply's signals drive the work:
 * progress is held against the size limit, and the end of the reply leads to an error, a
 * redirection or a stored body. A redirection starts a further handler through the manager, whose
 * result is copied back, so a chain of hops reports through the first handler. m_result gathers
 * the outcome, finish() publishes it, and m_isFinished keeps late signals from reporting a second
 * time.
 */
#include "downloadhandlerimpl.h"

#include <QUrl>

#include "core/io.h"
#include "core/misc.h"
#include "network/downloadmanager.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Redirections followed for one download. The first handler counts 0 and each hop one more, so
    // the handler counted 20 is the one that refuses to go further.
    const int MAX_REDIRECTIONS = 20;

    bool isHttpScheme(const QString &scheme)
    {
        return (scheme == u"http"_s) || (scheme == u"https"_s);
    }
}

// Sends nothing: the handler counts as waiting until assignNetworkReply() is called. The manager
// is also the QObject parent, so handlers still alive are deleted along with it.
Net::DownloadHandlerImpl::DownloadHandlerImpl(DownloadManager *manager
        , const DownloadRequest &downloadRequest, const bool useProxy)
    : DownloadHandler(manager)
    , m_manager {manager}
    , m_downloadRequest {downloadRequest}
    , m_useProxy {useProxy}
{
    m_result.url = url();
    // Success is the starting value, so the plain path never sets it; a failure, a magnet
    // redirection or the result of a hop overwrites it.
    m_result.status = DownloadStatus::Success;
}

// The missing reply is what marks a queued download. After a redirection this handler keeps its
// own, ended reply, so it answers false even while the next hop is still queued.
bool Net::DownloadHandlerImpl::isWaiting() const
{
    return !m_isFinished && !m_reply;
}

// Finds the handler of the chain that is still at work and cancels that one. If A was redirected
// to B and B to C, the replies of A and B have ended, so the loop goes down to C; its finished()
// then travels back up through handleRedirectionFinished(). Does nothing once the download has
// finished.
void Net::DownloadHandlerImpl::cancel()
{
    DownloadHandlerImpl *handler = this;
    while (!handler->m_isFinished)
    {
        if (handler->m_reply && handler->m_reply->isRunning())
        {
            // The aborted reply reports "canceled" through processFinishedDownload()
            handler->m_reply->abort();
            return;
        }

        if (!handler->m_redirectionHandler)
        {
            // Still waiting in the manager's queue: nothing has been sent yet
            handler->setError(errorCodeToString(QNetworkReply::OperationCanceledError));
            // There is no reply to abort, so finished() is emitted from inside cancel(). The
            // manager's slot sees the null reply and takes the handler out of its queue.
            handler->finish();
            return;
        }

        // Cancelling the innermost hop makes every level report it
        handler = handler->m_redirectionHandler;
    }
}

QString Net::DownloadHandlerImpl::url() const
{
    return m_downloadRequest.url();
}

Net::DownloadRequest Net::DownloadHandlerImpl::downloadRequest() const
{
    return m_downloadRequest;
}

bool Net::DownloadHandlerImpl::useProxy() const
{
    return m_useProxy;
}

QNetworkReply *Net::DownloadHandlerImpl::reply() const
{
    return m_reply;
}

// Called once, when the manager sends the request; the asserts hold callers to a non-null reply
// and to a single assignment. From here on isWaiting() is false.
void Net::DownloadHandlerImpl::assignNetworkReply(QNetworkReply *reply)
{
    Q_ASSERT(reply);
    Q_ASSERT(!m_reply);

    m_reply = reply;
    // Ties the reply's life to the handler, so both go when the manager deletes the handler.
    m_reply->setParent(this);
    if (m_downloadRequest.limit() > 0)
        connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadHandlerImpl::checkDownloadSize);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadHandlerImpl::processFinishedDownload);
}

// Runs on every progress signal while a limit is set. Qt passes -1 as bytesTotal when the size is
// unknown. With a limit of 1000, an announced 800 ends the watch, an announced 1200 aborts at
// once, and an unknown size is let through until more than 1000 bytes have arrived.
void Net::DownloadHandlerImpl::checkDownloadSize(const qint64 bytesReceived, const qint64 bytesTotal)
{
    if (m_isFinished)
        return;

    const qint64 limit = m_downloadRequest.limit();
    if ((bytesTotal > 0) && (bytesTotal <= limit))
    {
        // The announced size fits: stop watching
        disconnect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadHandlerImpl::checkDownloadSize);
        return;
    }

    if ((bytesTotal > limit) || (bytesReceived > limit))
    {
        // The abort may re-enter this handler with the reply's own "canceled" finish;
        // the size error is the one to report.
        disconnect(m_reply, nullptr, this, nullptr);
        // Only the connections to this handler were cut. The manager still receives the reply's
        // finished() signal, which it needs to move on to the next job of a sequential service.
        m_reply->abort();
        setError(tr("The file size (%1) exceeds the download limit (%2)")
                .arg(Utils::Misc::friendlyUnit(bytesTotal), Utils::Misc::friendlyUnit(limit)));
        finish();
    }
}

// Sorts the ended reply into error, redirection or body, in that order. An aborted reply also
// arrives here, with the error code for a canceled operation.
void Net::DownloadHandlerImpl::processFinishedDownload()
{
    if (m_isFinished)
        return;

    if (m_reply->error() != QNetworkReply::NoError)
    {
        setError(errorCodeToString(m_reply->error()));
        finish();
        return;
    }

    // Redirects are requested as manual, so Qt reports the target as an attribute and does not
    // follow it. The attribute is invalid on an ordinary reply.
    const QVariant redirection = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirection.isValid())
    {
        // Returns without finish(): the download stays open until the next hop reports, unless
        // handleRedirection() ends it itself.
        handleRedirection(redirection.toUrl());
        return;
    }

    // Read before saving, so the body stays in the result even if writing it to disk fails.
    // filePath is set only after a successful write.
    m_result.data = m_reply->readAll();

    if (m_downloadRequest.saveToFile())
    {
        const Path destinationPath = m_downloadRequest.destFileName();
        if (destinationPath.isEmpty())
        {
            const nonstd::expected<Path, QString> result = Utils::IO::saveToTempFile(m_result.data);
            if (result)
                m_result.filePath = result.value();
            else
                setError(tr("I/O Error: %1").arg(result.error()));
        }
        else
        {
            const nonstd::expected<void, QString> result = Utils::IO::saveToFile(destinationPath, m_result.data);
            if (result)
                m_result.filePath = destinationPath;
            else
                setError(tr("I/O Error: %1").arg(result.error()));
        }
    }

    finish();
}

// Ends the download here, with an error or a magnet URI, or hands it on to a new handler for the
// target. The checks come before any request is made, so a refused target is never contacted.
void Net::DownloadHandlerImpl::handleRedirection(const QUrl &newUrl)
{
    if (m_redirectionCount >= MAX_REDIRECTIONS)
    {
        setError(tr("Exceeded max redirections (%1)").arg(MAX_REDIRECTIONS));
        finish();
        return;
    }

    // A target may be relative to the URL that answered: "../b/file" received for the path
    // "/a/list" becomes "/b/file". The scheme checks below need the resolved form, since a
    // relative target has no scheme.
    const QUrl resolvedUrl = newUrl.isRelative() ? m_reply->url().resolved(newUrl) : newUrl;
    const QString newUrlString = resolvedUrl.toString();
    // Must come before the scheme check, which would turn a magnet link into a protocol error.
    if (newUrlString.startsWith(u"magnet:", Qt::CaseInsensitive))
    {
        m_result.status = DownloadStatus::RedirectedToMagnet;
        m_result.magnetURI = newUrlString;
        m_result.errorString = tr("Redirected to magnet URI");
        finish();
        return;
    }

    // A remote server must not be able to make us read local files or resources,
    // nor move a secure download onto a plain connection.
    const QString newScheme = resolvedUrl.scheme().toLower();
    // Narrower than the manager's own list: a "data" URL may be requested directly but not reached
    // through a redirection.
    if (!isHttpScheme(newScheme))
    {
        setError(errorCodeToString(QNetworkReply::ProtocolUnknownError));
        finish();
        return;
    }
    if ((m_reply->url().scheme().toLower() == u"https"_s) && (newScheme != u"https"_s))
    {
        setError(tr("Refused insecure redirection from HTTPS to HTTP"));
        finish();
        return;
    }

    // A copy, so the size limit, user agent, strict TLS setting and destination file hold for the
    // target too.
    DownloadRequest redirectRequest = m_downloadRequest;
    redirectRequest.setUrl(newUrlString);
    // Goes through the manager again, so a target on a sequential service waits its turn like any
    // other download.
    m_redirectionHandler = static_cast<DownloadHandlerImpl *>(m_manager->download(redirectRequest, m_useProxy));
    // Setting the count and connecting after download() has returned works because download()
    // never emits finished() from within the call.
    m_redirectionHandler->m_redirectionCount = m_redirectionCount + 1;
    connect(m_redirectionHandler, &DownloadHandlerImpl::finished, this, &DownloadHandlerImpl::handleRedirectionFinished);
}

// Takes over the hop's whole result, including its error, file path or magnet URI, and puts back
// the URL this handler was asked for. With several hops each level does the same, so the caller
// sees its own URL.
void Net::DownloadHandlerImpl::handleRedirectionFinished(const DownloadResult &result)
{
    if (m_isFinished)
        return;

    m_result = result;
    m_result.url = url();
    finish();
}

// Only records the failure; the caller must still call finish() to report it.
void Net::DownloadHandlerImpl::setError(const QString &error)
{
    m_result.errorString = error;
    m_result.status = DownloadStatus::Failed;
}

// The flag is set before the signal is emitted, so a slot that calls cancel() finds the download
// already over and causes no second signal.
void Net::DownloadHandlerImpl::finish()
{
    m_isFinished = true;
    emit finished(m_result);
}

// Static and independent of a reply, so it also words errors raised without one, such as the
// cancellation of a queued download. Codes without a case of their own get the default text.
QString Net::DownloadHandlerImpl::errorCodeToString(const QNetworkReply::NetworkError status)
{
    switch (status)
    {
    case QNetworkReply::HostNotFoundError:
        return tr("The remote host name was not found (invalid hostname)");
    case QNetworkReply::OperationCanceledError:
        return tr("The operation was canceled");
    case QNetworkReply::RemoteHostClosedError:
        return tr("The remote server closed the connection prematurely, before the entire reply was received and processed");
    case QNetworkReply::TimeoutError:
        return tr("The connection to the remote server timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("SSL/TLS handshake failed");
    case QNetworkReply::ConnectionRefusedError:
        return tr("The remote server refused the connection");
    case QNetworkReply::ProxyConnectionRefusedError:
        return tr("The connection to the proxy server was refused");
    case QNetworkReply::ProxyConnectionClosedError:
        return tr("The proxy server closed the connection prematurely");
    case QNetworkReply::ProxyNotFoundError:
        return tr("The proxy host name was not found");
    case QNetworkReply::ProxyTimeoutError:
        return tr("The connection to the proxy timed out or the proxy did not reply in time to the request sent");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("The proxy requires authentication in order to honor the request but did not accept any credentials offered");
    case QNetworkReply::ContentAccessDenied:
        return tr("The access to the remote content was denied (401)");
    case QNetworkReply::ContentOperationNotPermittedError:
        return tr("The operation requested on the remote content is not permitted");
    case QNetworkReply::ContentNotFoundError:
        return tr("The remote content was not found at the server (404)");
    case QNetworkReply::AuthenticationRequiredError:
        return tr("The remote server requires authentication to serve the content but the credentials provided were not accepted");
    case QNetworkReply::ProtocolUnknownError:
        return tr("The Network Access API cannot honor the request because the protocol is not known");
    case QNetworkReply::ProtocolInvalidOperationError:
        return tr("The requested operation is invalid for this protocol");
    case QNetworkReply::UnknownNetworkError:
        return tr("An unknown network-related error was detected");
    case QNetworkReply::UnknownProxyError:
        return tr("An unknown proxy-related error was detected");
    case QNetworkReply::UnknownContentError:
        return tr("An unknown error related to the remote content was detected");
    case QNetworkReply::ProtocolFailure:
        return tr("A breakdown in protocol was detected");
    default:
        return tr("Unknown error");
    }
}
