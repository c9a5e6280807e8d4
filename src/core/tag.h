#pragma once

#include <QMetaType>
#include <QString>

class QDataStream;

// A torrent tag. Surrounding white space is never part of a tag.
class Tag
{
public:
    Tag() = default;
    explicit Tag(const QString &tagStr);

    // Valid tags are non-empty and free of commas, which separate tags in
    // lists sent by clients.
    bool isValid() const;
    bool isEmpty() const;

    QString toString() const noexcept;
    explicit operator QString() const noexcept;

    friend bool operator==(const Tag &left, const Tag &right) = default;

private:
    QString m_tagStr;
};

Q_DECLARE_METATYPE(Tag)

QDataStream &operator<<(QDataStream &out, const Tag &tag);
QDataStream &operator>>(QDataStream &in, Tag &tag);

size_t qHash(const Tag &tag, size_t seed = 0);
