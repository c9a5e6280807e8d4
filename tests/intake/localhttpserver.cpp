/*
 * Runs a small Python HTTP server as a child process and talks to it through its stdout. The
 * constructor blocks until the script reports its port, and url() builds addresses from that port.
 * Later output lines are read only when requestCount() asks for them.
 */
#include "localhttpserver.h"

#include <QByteArray>
#include <QStringList>

#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Prints the chosen port once listening, then one line per request on stdout.
    const QString SCRIPT = uR"py(
import functools, http.server, sys, urllib.parse

class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        print("request", self.path, flush=True)
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/redirect":
            target = urllib.parse.parse_qs(parts.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass

handler = functools.partial(Handler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print("port", server.server_address[1], flush=True)
server.serve_forever()
)py"_s;
}

LocalHttpServer::LocalHttpServer(const QString &rootFolder)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"/usr/bin/python3"_s, {u"-c"_s, SCRIPT, rootFolder});
    TestUtils::waitFor([this]
    {
        // True ends the wait, so a process that died stops it at once and leaves m_port at 0; a
        // live one without a full line yet is polled again.
        if ((m_process.state() == QProcess::NotRunning) || !m_process.canReadLine())
            return m_process.state() == QProcess::NotRunning;
        // The script binds port 0, so the system picks a free one: "port 43210" gives 43210.
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("port "))
            m_port = line.mid(5).toInt();
        return true;
    });
}

LocalHttpServer::~LocalHttpServer()
{
    m_process.kill();
    m_process.waitForFinished();
}

bool LocalHttpServer::isRunning() const
{
    return m_port > 0;
}

QString LocalHttpServer::url(const QString &path) const
{
    return u"http://127.0.0.1:%1/%2"_s.arg(QString::number(m_port), path);
}

// Reading consumes the lines, so the total has to live in m_requestCount between calls. A redirect
// counts as a request too.
int LocalHttpServer::requestCount()
{
    while (m_process.canReadLine())
    {
        if (m_process.readLine().startsWith("request "))
            ++m_requestCount;
    }
    return m_requestCount;
}
