/*
 * Passes PEM texts to the key loader and checks the outcome. Elliptic curve and RSA keys, the
 * latter in two encodings, must load as private keys, while a certificate, an Ed25519 key and an
 * empty text must give a null key.
 */
#include <QByteArray>
#include <QSslKey>

#include <gtest/gtest.h>

#include "core/sslkey.h"
#include "tlsfixtures.h"

TEST(SSLKeyLoad, ReadsUnencryptedEllipticCurveAndRsaKeys)
{
    const struct
    {
        const char *pem;
        bool loads;
        QSsl::KeyAlgorithm algorithm;
    } cases[] = {
        {TlsFixtures::ecPrivateKey, true, QSsl::Ec},
        {TlsFixtures::rsaPrivateKey, true, QSsl::Rsa},
        {TlsFixtures::rsaPkcs8PrivateKey, true, QSsl::Rsa},
        {TlsFixtures::certificate, false, QSsl::Opaque},
        {TlsFixtures::ed25519PrivateKey, false, QSsl::Opaque},
        {"", false, QSsl::Opaque},
    };
    for (const auto &c : cases)
    {
        const QSslKey key = Utils::SSLKey::load(QByteArray(c.pem));
        EXPECT_EQ(!key.isNull(), c.loads) << c.pem;
        // The algorithm in the refused rows is only a filler and is not compared.
        if (c.loads)
        {
            EXPECT_EQ(key.algorithm(), c.algorithm) << c.pem;
            EXPECT_EQ(key.type(), QSsl::PrivateKey);
        }
    }
}
