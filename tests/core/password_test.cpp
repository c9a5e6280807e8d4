/*
 * Checks password generation, byte comparison and the PBKDF2 texts in which passwords are stored.
 * Such a text is a Base64 salt and a Base64 key with a colon between them; verify takes the salt
 * from the text, and generate picks a new one per call. Generated texts are therefore tested by
 * passing them to verify, while fixed hashes pin down the parameters.
 */
#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include "core/password.h"

using namespace Qt::Literals::StringLiterals;

TEST(PasswordGenerate, NineCharactersWithoutLookAlikes)
{
    const QString alphabet = u"23456789ABCDEFGHIJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz"_s;
    for (int i = 0; i < 20; ++i)
    {
        const QString password = Utils::Password::generate();
        ASSERT_EQ(password.size(), 9);
        for (const QChar c : password)
            EXPECT_TRUE(alphabet.contains(c)) << password.toStdString();
    }
    EXPECT_NE(Utils::Password::generate(), Utils::Password::generate());
}

TEST(PasswordSlowEquals, EqualOnlyForSameLengthAndBytes)
{
    // The explicit length in the last row keeps the NUL and the byte after it. A comparison that
    // stopped at the NUL would call the two equal.
    const struct
    {
        QByteArray a;
        QByteArray b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"", "a", false},
        {QByteArray("a\0b", 3), QByteArray("a\0c", 3), false},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(Utils::Password::slowEquals(c.a, c.b), c.equal) << c.a.constData() << " / " << c.b.constData();
        // Swapped arguments, so a shorter first operand is tested as well as a longer one.
        EXPECT_EQ(Utils::Password::slowEquals(c.b, c.a), c.equal) << c.b.constData() << " / " << c.a.constData();
    }
}

TEST(PasswordPBKDF2, VerifiesKnownHashes)
{
    // Computed independently: PBKDF2-HMAC-SHA-512, 100000 iterations, 64 bytes,
    // salt 00 01 ... 0f.
    const QByteArray adminHash = "AAECAwQFBgcICQoLDA0ODw==:UC4grCR8uxnR4Gzyoule02IP9X8mRb7SaEfCylvs19kyzc76Vdb/0xQlSKu43sz2Dl4vz2SIZymUO3PvTxIfVQ==";
    const QByteArray unicodeHash = "AAECAwQFBgcICQoLDA0ODw==:BlxS0SpfLoBvTlihFCqmWJ4EUtfwY2gdozPoUoGohyN1or460gUzuAP7fulMA4JQxmNkcuXpeywUGF+a+ijIBA==";

    EXPECT_TRUE(Utils::Password::PBKDF2::verify(adminHash, u"adminadmin"_s));
    EXPECT_TRUE(Utils::Password::PBKDF2::verify(adminHash, QByteArray("adminadmin")));
    EXPECT_FALSE(Utils::Password::PBKDF2::verify(adminHash, u"adminadmiN"_s));
    // The text form is hashed as UTF-8.
    EXPECT_TRUE(Utils::Password::PBKDF2::verify(unicodeHash, u"p\u00E4ssw\u00F6rd"_s));
}

TEST(PasswordPBKDF2, GeneratesSaltedTextsThatVerify)
{
    const QByteArray first = Utils::Password::PBKDF2::generate(u"secret"_s);
    const QByteArray second = Utils::Password::PBKDF2::generate(QByteArray("secret"));
    // 16 salt bytes take 24 Base64 characters and 64 key bytes take 88, which makes 113 with the
    // colon. Both byte counts leave one over a multiple of three, hence the == at the end of each
    // part.
    ASSERT_EQ(first.size(), 113);
    EXPECT_EQ(first.indexOf(':'), 24);
    EXPECT_EQ(first.lastIndexOf(':'), 24);
    EXPECT_TRUE(first.sliced(0, 24).endsWith("=="));
    EXPECT_TRUE(first.endsWith("=="));
    // Same password, given as text and as bytes: the salt alone has to make the results differ.
    EXPECT_NE(first, second);

    EXPECT_TRUE(Utils::Password::PBKDF2::verify(first, u"secret"_s));
    EXPECT_TRUE(Utils::Password::PBKDF2::verify(second, u"secret"_s));
    EXPECT_FALSE(Utils::Password::PBKDF2::verify(first, u"Secret"_s));
    EXPECT_FALSE(Utils::Password::PBKDF2::verify(first, u""_s));

    const QByteArray empty = Utils::Password::PBKDF2::generate(u""_s);
    EXPECT_TRUE(Utils::Password::PBKDF2::verify(empty, u""_s));
}

TEST(PasswordPBKDF2, RefusesMalformedStoredTexts)
{
    const QByteArray good = Utils::Password::PBKDF2::generate(u"pw"_s);
    const QByteArray salt = good.sliced(0, 24);
    // Starts at 25 to step over the colon at index 24.
    const QByteArray key = good.sliced(25);

    // Empty parts are skipped, so a doubled, leading or trailing colon still verifies. Exactly two
    // parts must remain: without a colon between salt and key there is one, and a repeated key
    // makes three. The row with 44 of the key's 88 characters has two parts but fails on the key's
    // length.
    const std::pair<QByteArray, bool> cases[] = {
        {salt + "::" + key, true},
        {":" + salt + ":" + key + ":", true},
        {salt + key, false},
        {":" + salt + key, false},
        {salt + key + ":", false},
        {salt + ":" + key + ":" + key, false},
        {salt + ":" + key.sliced(0, 44), false},
        {"", false},
        {":", false},
    };
    for (const auto &[stored, verifies] : cases)
        EXPECT_EQ(Utils::Password::PBKDF2::verify(stored, u"pw"_s), verifies) << stored.constData();
}
