#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantHash>

namespace RSS
{
    // The record of one article: a value under each key, as the parser or the
    // article file gave it, with the lookups of a QVariantHash. A feed may
    // hold 10,000 articles, and a hash holds room for dozens of entries even
    // for a few: here the texts of all fields lie in one string, the other
    // values (a date-time, say) in a short list beside it.
    class ArticleRecord
    {
    public:
        static ArticleRecord fromHash(const QVariantHash &hash);

        qsizetype size() const;
        bool isEmpty() const;
        bool contains(QStringView key) const;
        // An invalid value when there is none
        QVariant value(const QString &key) const;
        // value(key).toString(), without the variant for a text
        QString text(const QString &key) const;
        // text(key).isEmpty(), without making the text
        bool isTextEmpty(QStringView key) const;
        QStringList keys() const;
        // The UTF-16 units of the texts held; for the benchmarks
        qsizetype textLength() const;

        // Replaces the value a key has.
        void insert(const QString &key, const QVariant &value);
        void insert(const QString &key, const QString &text);
        // Builds a text value in place, for a reader that gets it in pieces:
        // what is appended to the string given by startText() becomes the
        // key's value at finishText(), with white space removed at both ends
        // when trimmed (as QString::trimmed() does).
        QString &startText();
        void finishText(const QString &key, bool trimmed);
        // Empties the record but keeps its room, for the next one built in it.
        void clear();
        // The same record without room for more, nor for replaced values:
        // for records that are kept.
        ArticleRecord compacted() const;

        QVariantHash toHash() const;
        // Each member as QJsonValue::fromVariant() gives it
        QJsonObject toJsonObject() const;

    private:
        struct Field
        {
            QString key;
            // Into the texts; for a value that is no text, -1 - its index in the values
            qint32 position = 0;
            qint32 length = 0;
        };

        qsizetype indexOf(QStringView key) const;
        QVariant valueOf(const Field &field) const;
        Field &fieldFor(const QString &key);

        QString m_texts;
        qsizetype m_textStart = 0;
        QList<Field> m_fields;
        QList<QVariant> m_values;
    };
}

Q_DECLARE_METATYPE(RSS::ArticleRecord)
