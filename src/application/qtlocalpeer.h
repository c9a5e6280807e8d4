#pragma once

#include <QObject>
#include <QString>

#include "qtlockedfile.h"

class QLocalServer;

// The lock and the local socket of the single-instance channel. The process
// that takes the lock listens; any later process is a client that hands the
// listener one length-prefixed message and waits for its acknowledgement.
class QtLocalPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtLocalPeer)

public:
    QtLocalPeer(const QString &path, QObject *parent = nullptr);
    ~QtLocalPeer() override;

    // True when another process holds the lock. The first call that takes the
    // lock also starts listening.
    bool isClient();
    bool sendMessage(const QString &message, int timeout);
    // Why the last sendMessage() failed.
    QString sendErrorString() const;

    // Why the lock could be neither taken nor found held by another process;
    // empty when the decision was clean.
    QString lockErrorString() const;

signals:
    void messageReceived(const QString &message);

private slots:
    void receiveConnection();

private:
    QString m_socketName;
    QLocalServer *m_server = nullptr;
    QtLP_Private::QtLockedFile m_lockFile;
    QString m_lockErrorString;
    QString m_sendErrorString;
};
