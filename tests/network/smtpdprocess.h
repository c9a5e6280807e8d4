#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// The aiosmtpd server of smtpd.py, run for one test: it listens on 127.0.0.1
// and reports what it receives as JSON events.
class SmtpdProcess
{
public:
    // Arguments as smtpd.py takes them; returns once the server listens.
    explicit SmtpdProcess(const QStringList &arguments);
    ~SmtpdProcess();

    bool isReady() const;
    quint16 port() const;
    QString errorOutput();
    // The events of one kind ("auth", "message") received so far.
    QList<QJsonObject> events(const QString &kind);

private:
    void readEvents();

    QProcess m_process;
    quint16 m_port = 0;
    QList<QJsonObject> m_events;
    QByteArray m_buffer;
};
