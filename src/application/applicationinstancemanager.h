#pragma once

#include <QObject>
#include <QString>

class Path;
class QtLocalPeer;

// Keeps one running process per configuration folder: decides once, at
// construction, whether this process is the first instance, and carries
// messages from later processes to it.
class ApplicationInstanceManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApplicationInstanceManager)

public:
    ApplicationInstanceManager(const Path &instancePath, QObject *parent = nullptr);

    bool isFirstInstance() const;
    // Set when the lock could neither be taken nor found held by another
    // process (for example the lock file cannot be created); this process
    // then is neither the first instance nor able to trust the running one.
    QString errorString() const;

    // Why the last sendMessage() failed.
    QString sendErrorString() const;

public slots:
    bool sendMessage(const QString &message, int timeout = 5000);

signals:
    void messageReceived(const QString &message);

private:
    QtLocalPeer *m_peer = nullptr;
    bool m_isFirstInstance = false;
};
