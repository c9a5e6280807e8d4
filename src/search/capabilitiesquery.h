#pragma once

#include <chrono>

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

class QTimer;
class ScriptProcess;

// One run of the framework's capabilities query, in a child process that
// leads a group of its own. It never blocks: the answer arrives as
// finished(). A query that runs too long, or answers too much, is killed with
// its group and ends with what it wrote so far; so does one still running
// when the object goes.
class CapabilitiesQuery final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapabilitiesQuery)

public:
    static const std::chrono::milliseconds DEFAULT_TIMEOUT;

    // Over all installed plug-ins when names is empty, else over those only.
    CapabilitiesQuery(const QString &program, const QString &script, const QStringList &names
            , const QProcessEnvironment &environment, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT
            , QObject *parent = nullptr);
    ~CapabilitiesQuery() override;

    // Bounds of what is kept of the script's output
    static const qsizetype MAX_ANSWER_SIZE;
    static const qsizetype MAX_ERROR_OUTPUT_SIZE;

signals:
    // Once, from the event loop: the standard output and the standard error
    // of the script, decoded; timedOut when it was killed for its time.
    void finished(const QString &answer, const QString &errorOutput, bool timedOut);

private:
    void readAnswer();
    void readErrorOutput();
    void finish();

    ScriptProcess *m_process = nullptr;
    QTimer *m_timeout = nullptr;
    QByteArray m_answer;
    QByteArray m_errorOutput;
    bool m_tooLarge = false;
    bool m_timedOut = false;
    bool m_finished = false;
};
