#include "smtpdprocess.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

SmtpdProcess::SmtpdProcess(const QStringList &arguments)
{
    const QString script = QCoreApplication::applicationDirPath() + u"/smtpd.py";
    m_process.start(u"/usr/bin/python3"_s, (QStringList {script} + arguments));
    TestUtils::waitFor([this]
    {
        readEvents();
        return (m_port != 0) || (m_process.state() == QProcess::NotRunning);
    });
}

SmtpdProcess::~SmtpdProcess()
{
    // Closing its input ends the server; a stuck one is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished();
}

bool SmtpdProcess::isReady() const
{
    return m_port != 0;
}

quint16 SmtpdProcess::port() const
{
    return m_port;
}

QString SmtpdProcess::errorOutput()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}

QList<QJsonObject> SmtpdProcess::events(const QString &kind)
{
    readEvents();
    QList<QJsonObject> result;
    for (const QJsonObject &event : std::as_const(m_events))
    {
        if (event.value(u"event"_s).toString() == kind)
            result.append(event);
    }
    return result;
}

void SmtpdProcess::readEvents()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_buffer.indexOf('\n')) >= 0)
    {
        const QJsonObject event = QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, (end + 1));
        if (event.value(u"event"_s).toString() == u"ready")
            m_port = static_cast<quint16>(event.value(u"port"_s).toInt());
        else
            m_events.append(event);
    }
}
