/*
 * Stores the fields of an article as slices of one shared string, with the values that are no text
 * in a list beside it. The sign of a field's position tells the two kinds apart, and the readers
 * check it before they use it. New values are appended, and the field of their key is pointed at
 * them. compacted() then copies only what the fields still point at into a new record.
 */
#include "articlerecord.h"

#include <algorithm>
#include <cstring>

#include <QJsonValue>

RSS::ArticleRecord RSS::ArticleRecord::fromHash(const QVariantHash &hash)
{
    ArticleRecord record;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        record.insert(it.key(), it.value());
    return record.compacted();
}

qsizetype RSS::ArticleRecord::size() const
{
    return m_fields.size();
}

bool RSS::ArticleRecord::isEmpty() const
{
    return m_fields.isEmpty();
}

bool RSS::ArticleRecord::contains(const QStringView key) const
{
    return (indexOf(key) >= 0);
}

QVariant RSS::ArticleRecord::value(const QString &key) const
{
    const qsizetype index = indexOf(key);
    return (index >= 0) ? valueOf(m_fields[index]) : QVariant();
}

QString RSS::ArticleRecord::text(const QString &key) const
{
    const qsizetype index = indexOf(key);
    if (index < 0)
        return {};

    const Field &field = m_fields[index];
    // Values count from -1, so that position 0 stays free for a text at the very start: -1 is
    // value 0, and -3 is value 2.
    if (field.position < 0)
        return m_values[-1 - field.position].toString();
    return QString((m_texts.constData() + field.position), field.length);
}

bool RSS::ArticleRecord::isTextEmpty(const QStringView key) const
{
    const qsizetype index = indexOf(key);
    if (index < 0)
        return true;

    const Field &field = m_fields[index];
    return (field.position < 0) ? m_values[-1 - field.position].toString().isEmpty() : (field.length == 0);
}

QStringList RSS::ArticleRecord::keys() const
{
    QStringList keys;
    keys.reserve(m_fields.size());
    for (const Field &field : m_fields)
        keys.append(field.key);
    return keys;
}

qsizetype RSS::ArticleRecord::textLength() const
{
    qsizetype length = 0;
    for (const Field &field : m_fields)
    {
        if (field.position >= 0)
            length += field.length;
    }
    return length;
}

void RSS::ArticleRecord::insert(const QString &key, const QVariant &value)
{
    // A null text falls through to the values, since a slice of length 0 would come back as empty,
    // not null. The test also keeps the two overloads from calling each other without end.
    if ((value.typeId() == QMetaType::QString) && !value.toString().isNull())
    {
        insert(key, value.toString());
        return;
    }

    Field &field = fieldFor(key);
    // Taken before the append below: the first value gets -1, the second -2.
    field.position = static_cast<qint32>(-1 - m_values.size());
    field.length = 0;
    m_values.append(value);
}

void RSS::ArticleRecord::insert(const QString &key, const QString &text)
{
    // A null text is kept as it is, apart from the empty one.
    if (text.isNull())
    {
        insert(key, QVariant(text));
        return;
    }

    Field &field = fieldFor(key);
    field.position = static_cast<qint32>(m_texts.size());
    field.length = static_cast<qint32>(text.size());
    m_texts.append(text);
}

QString &RSS::ArticleRecord::startText()
{
    // Only the start is remembered, so no other text may be inserted before finishText(), or it
    // would become part of this value.
    m_textStart = m_texts.size();
    return m_texts;
}

void RSS::ArticleRecord::finishText(const QString &key, const bool trimmed)
{
    // Trimming only narrows the slice. For " ab " begun at 10, position moves to 11 and end from
    // 14 to 13, giving length 2. A text of nothing but white space ends with both equal, so length
    // 0.
    qsizetype position = m_textStart;
    qsizetype end = m_texts.size();
    if (trimmed)
    {
        const QChar *texts = m_texts.constData();
        while ((position < end) && texts[position].isSpace())
            ++position;
        while ((end > position) && texts[end - 1].isSpace())
            --end;
    }

    Field &field = fieldFor(key);
    field.position = static_cast<qint32>(position);
    field.length = static_cast<qint32>(end - position);
}

void RSS::ArticleRecord::clear()
{
    m_texts.resize(0);
    m_fields.clear();
    m_values.clear();
}

RSS::ArticleRecord RSS::ArticleRecord::compacted() const
{
    qsizetype textLength = 0;
    qsizetype valueCount = 0;
    for (const Field &field : m_fields)
    {
        if (field.position >= 0)
            textLength += field.length;
        else
            ++valueCount;
    }

    ArticleRecord record;
    record.m_fields.reserve(m_fields.size());
    record.m_values.reserve(valueCount);
    // The string may start uninitialized because the slices copied below add up to exactly
    // textLength. Without any text the pointer stays null, and the copy is skipped for each field.
    if (textLength > 0)
        record.m_texts = QString(textLength, Qt::Uninitialized);
    QChar *texts = (textLength > 0) ? record.m_texts.data() : nullptr;
    qint32 position = 0;
    for (const Field &field : m_fields)
    {
        if (field.position >= 0)
        {
            if (field.length > 0)
                std::memcpy((texts + position), (m_texts.constData() + field.position), (field.length * sizeof(QChar)));
            // Slices are packed in field order: lengths 3, 0 and 5 get positions 0, 3 and 3.
            record.m_fields.append({field.key, position, field.length});
            position += field.length;
        }
        else
        {
            record.m_fields.append({field.key, static_cast<qint32>(-1 - record.m_values.size()), 0});
            record.m_values.append(m_values[-1 - field.position]);
        }
    }
    return record;
}

QVariantHash RSS::ArticleRecord::toHash() const
{
    QVariantHash hash;
    for (const Field &field : m_fields)
        hash.insert(field.key, valueOf(field));
    return hash;
}

QJsonObject RSS::ArticleRecord::toJsonObject() const
{
    QJsonObject object;
    for (const Field &field : m_fields)
    {
        if (field.position >= 0)
            object.insert(field.key, QString((m_texts.constData() + field.position), field.length));
        else
            object.insert(field.key, QJsonValue::fromVariant(m_values[-1 - field.position]));
    }
    return object;
}

qsizetype RSS::ArticleRecord::indexOf(const QStringView key) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i)
    {
        if (m_fields[i].key == key)
            return i;
    }
    return -1;
}

QVariant RSS::ArticleRecord::valueOf(const Field &field) const
{
    if (field.position < 0)
        return m_values[-1 - field.position];
    return QString((m_texts.constData() + field.position), field.length);
}

RSS::ArticleRecord::Field &RSS::ArticleRecord::fieldFor(const QString &key)
{
    // A replaced value stays behind, unused, until the record is compacted.
    const qsizetype index = indexOf(key);
    if (index >= 0)
        return m_fields[index];
    // The new field reads as an empty text until the caller sets its position and length. The
    // reference must not be used after another field is appended.
    m_fields.append({key, 0, 0});
    return m_fields.last();
}
