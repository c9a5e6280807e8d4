#include "sslkey.h"

#include <QByteArray>
#include <QSslKey>

QSslKey Utils::SSLKey::load(const QByteArray &data)
{
    // No pass phrase: the key must be usable without anyone at the console.
    const QSslKey ecKey {data, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey};
    if (!ecKey.isNull())
        return ecKey;
    return {data, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey};
}
