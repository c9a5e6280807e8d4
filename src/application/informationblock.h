#pragma once

#include <QHostAddress>
#include <QString>

// What the web interface reports once it is configured, as the console
// shows it at the end of start-up.
struct WebUIStatus
{
    bool isErrored = false;
    QString errorMessage;
    bool isEnabled = false;
    bool isHttps = false;
    QHostAddress hostAddress;
    quint16 port = 0;
};

// The address a browser can open: "localhost" for any-address listening,
// IPv6 addresses in brackets.
QString webUIAddress(bool isHttps, const QHostAddress &hostAddress, quint16 port);

// An empty temporary password means none was made for this run.
void printInformationBlock(const WebUIStatus &status, const QString &username, const QString &temporaryPassword);
