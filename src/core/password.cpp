/*
 * Generates random passwords, and creates and checks salted password hashes. Creating and checking
 * a hash both go through deriveKey, so a secret verifies only while the parameters there are the
 * ones it was made with. The QString overloads convert to UTF-8 and hand over to the byte
 * versions.
 */
#include "password.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <openssl/evp.h>

#include "bytearray.h"
#include "random.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Neither this count nor the key length is written into the secret, so changing either makes
    // every stored secret fail to verify.
    const int hashIterations = 100000;
    const int keyLength = 64;
    // Four 32-bit draws make a 16-byte salt. verify() reads the salt from the secret, so secrets
    // with another salt length still work.
    const int saltDraws = 4;

    std::optional<QByteArray> deriveKey(const QByteArray &password, const QByteArray &salt)
    {
        QByteArray key {keyLength, Qt::Uninitialized};
        const int ok = ::PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size())
            , reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size())
            , hashIterations, ::EVP_sha512()
            , keyLength, reinterpret_cast<unsigned char *>(key.data()));
        if (ok != 1)
            return std::nullopt;
        return key;
    }
}

QString Utils::Password::generate()
{
    const QString alphabet = u"23456789ABCDEFGHIJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz"_s;
    const int length = 9;

    QString result;
    result.reserve(length);
    // Both bounds of rand() are inclusive, hence size - 1 for the last index.
    for (int i = 0; i < length; ++i)
        result.append(alphabet[Random::rand(0, (alphabet.size() - 1))]);
    return result;
}

bool Utils::Password::slowEquals(const QByteArray &a, const QByteArray &b)
{
    const qsizetype commonLength = std::min(a.size(), b.size());
    // Starting from the XOR of the sizes makes a mere prefix unequal: sizes 3 and 2 give 1, and
    // the ORs below cannot clear that bit.
    quint32 diff = static_cast<quint32>(a.size()) ^ static_cast<quint32>(b.size());
    for (qsizetype i = 0; i < commonLength; ++i)
        diff |= static_cast<quint32>(static_cast<quint8>(a[i] ^ b[i]));
    return diff == 0;
}

QByteArray Utils::Password::PBKDF2::generate(const QString &password)
{
    return generate(password.toUtf8());
}

QByteArray Utils::Password::PBKDF2::generate(const QByteArray &password)
{
    std::array<quint32, saltDraws> saltWords {};
    for (quint32 &word : saltWords)
        word = Random::rand();
    QByteArray salt {sizeof(saltWords), Qt::Uninitialized};
    std::memcpy(salt.data(), saltWords.data(), sizeof(saltWords));

    // A failed derivation yields an empty array, which verify() rejects because it has no two
    // parts.
    const std::optional<QByteArray> key = deriveKey(password, salt);
    if (!key)
        return {};
    return salt.toBase64() + ':' + key->toBase64();
}

bool Utils::Password::PBKDF2::verify(const QByteArray &secret, const QString &password)
{
    return verify(secret, password.toUtf8());
}

bool Utils::Password::PBKDF2::verify(const QByteArray &secret, const QByteArray &password)
{
    // Base64 contains no colon, so the split is unambiguous. A secret with an empty salt or key
    // has fewer than two parts left and is refused.
    const QList<QByteArrayView> parts = ByteArray::splitToViews(secret, ":", Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;

    const QByteArray salt = QByteArray::fromBase64(parts[0].toByteArray());
    const QByteArray expectedKey = QByteArray::fromBase64(parts[1].toByteArray());

    const std::optional<QByteArray> key = deriveKey(password, salt);
    if (!key)
        return false;
    return slowEquals(expectedKey, *key);
}
