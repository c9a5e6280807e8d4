/*
 * Builds parameter sets from a certificate, a private key and Diffie-Hellman text, then leaves out
 * one part at a time to show that all three are needed. Equality is checked by changing one part.
 */
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

#include "core/sslparameters.h"
#include "core/sslkey.h"
#include "tlsfixtures.h"

TEST(SSLParameters, ValidOnlyWithCertificateKeyAndDHParameters)
{
    const QSslCertificate certificate {QByteArray(TlsFixtures::certificate), QSsl::Pem};
    const QSslKey key = Utils::SSLKey::load(TlsFixtures::ecPrivateKey);
    // A null certificate or key would make the later validity checks fail for the wrong reason, so
    // stop here.
    ASSERT_FALSE(certificate.isNull());
    ASSERT_FALSE(key.isNull());
    // The body is no real parameter data, yet the set counts as valid: validity does not depend on
    // decoding this text.
    const QByteArray dh = "-----BEGIN DH PARAMETERS-----\n...\n-----END DH PARAMETERS-----\n";

    const BitTorrent::SSLParameters complete {certificate, key, dh};
    EXPECT_TRUE(complete.isValid());
    EXPECT_FALSE((BitTorrent::SSLParameters {QSslCertificate(), key, dh}).isValid());
    EXPECT_FALSE((BitTorrent::SSLParameters {certificate, QSslKey(), dh}).isValid());
    EXPECT_FALSE((BitTorrent::SSLParameters {certificate, key, {}}).isValid());
    EXPECT_FALSE(BitTorrent::SSLParameters().isValid());

    EXPECT_EQ(complete, (BitTorrent::SSLParameters {certificate, key, dh}));
    EXPECT_NE(complete, (BitTorrent::SSLParameters {certificate, key, dh + "x"}));
    EXPECT_NE(complete, (BitTorrent::SSLParameters {certificate, Utils::SSLKey::load(TlsFixtures::rsaPrivateKey), dh}));
}
