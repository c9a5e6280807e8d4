#pragma once

class QByteArray;
class QSslKey;

namespace Utils::SSLKey
{
    // An unencrypted PEM private key, elliptic-curve or RSA; a null key otherwise.
    QSslKey load(const QByteArray &data);
}
