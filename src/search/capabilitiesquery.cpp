#include "capabilitiesquery.h"

#include <algorithm>
#include <chrono>

#include <QMetaObject>
#include <QTimer>

#include "scriptprocess.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

const std::chrono::milliseconds CapabilitiesQuery::DEFAULT_TIMEOUT = 30s;
// Even hundreds of plug-ins answer in a few dozen KiB.
const qsizetype CapabilitiesQuery::MAX_ANSWER_SIZE = 4 * 1024 * 1024;
const qsizetype CapabilitiesQuery::MAX_ERROR_OUTPUT_SIZE = 64 * 1024;

CapabilitiesQuery::CapabilitiesQuery(const QString &program, const QString &script, const QStringList &names
        , const QProcessEnvironment &environment, const std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_process {new ScriptProcess(this)}
    , m_timeout {new QTimer(this)}
{
    m_process->setScriptEnvironment(environment);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &CapabilitiesQuery::readAnswer);
    connect(m_process, &QProcess::readyReadStandardError, this, &CapabilitiesQuery::readErrorOutput);
    connect(m_process, &QProcess::finished, this, &CapabilitiesQuery::finish);
    connect(m_process, &QProcess::errorOccurred, this, [this](const QProcess::ProcessError error)
    {
        // A script that never ran has no finished(); the end still comes
        // from the event loop, after the owner has connected.
        if (error == QProcess::FailedToStart)
            QMetaObject::invokeMethod(this, &CapabilitiesQuery::finish, Qt::QueuedConnection);
    });

    m_timeout->setSingleShot(true);
    // Killed, its finished() ends the query with the output so far.
    connect(m_timeout, &QTimer::timeout, this, [this]
    {
        m_timedOut = true;
        m_process->killGroup();
    });
    m_timeout->start(timeout);

    // Each plug-in gets two thirds of the time to load, side by side with the
    // others: one that hangs as it loads is named and left out, and the
    // others are still listed.
    const qint64 importTimeout = std::max<qint64>(1
            , (std::chrono::duration_cast<std::chrono::seconds>(timeout).count() * 2) / 3);
    const QStringList arguments = QStringList {u"-I"_s, script, u"--capabilities"_s
            , (u"--import-timeout="_s + QString::number(importTimeout))} + names;
    m_process->start(program, arguments, QIODevice::ReadOnly);
}

CapabilitiesQuery::~CapabilitiesQuery() = default;

void CapabilitiesQuery::readAnswer()
{
    const QByteArray output = m_process->readAllStandardOutput();
    if (m_tooLarge)
        return;

    m_answer += output;
    if (m_answer.size() > MAX_ANSWER_SIZE)
    {
        // No answer of that size is one: it ends as not well-formed.
        m_tooLarge = true;
        m_answer.clear();
        m_process->killGroup();
    }
}

void CapabilitiesQuery::readErrorOutput()
{
    const QByteArray output = m_process->readAllStandardError();
    m_errorOutput += QByteArrayView(output).first(std::min(output.size(), (MAX_ERROR_OUTPUT_SIZE - m_errorOutput.size())));
}

void CapabilitiesQuery::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeout->stop();

    // Whatever is still buffered counts too.
    readAnswer();
    readErrorOutput();
    emit finished(QString::fromUtf8(m_answer), QString::fromUtf8(m_errorOutput), m_timedOut);
}
