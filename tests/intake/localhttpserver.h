#pragma once

#include <QProcess>
#include <QString>

// A Python HTTP server on 127.0.0.1 that serves the files of one folder, answers
// 404 for anything else, and redirects "/redirect?to=<URL>" to that URL.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(const QString &rootFolder);
    ~LocalHttpServer();

    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    // False when the server could not be started.
    bool isRunning() const;
    // "http://127.0.0.1:<port>/" followed by the path.
    QString url(const QString &path) const;
    // Number of requests served so far.
    int requestCount();

private:
    QProcess m_process;
    int m_port = 0;
    int m_requestCount = 0;
};
