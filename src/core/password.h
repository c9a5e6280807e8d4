#pragma once

#include <QByteArray>
#include <QString>

namespace Utils::Password
{
    // Nine characters from an alphabet without look-alikes (0/O, 1/i/l/o).
    QString generate();

    // Compares in a time that depends on the lengths only, never on where
    // the inputs differ.
    bool slowEquals(const QByteArray &a, const QByteArray &b);

    // Salted password hashes in the form "Base64(salt):Base64(key)".
    namespace PBKDF2
    {
        QByteArray generate(const QString &password);
        QByteArray generate(const QByteArray &password);

        bool verify(const QByteArray &secret, const QString &password);
        bool verify(const QByteArray &secret, const QByteArray &password);
    }
}
