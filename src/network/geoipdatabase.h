#pragma once

#include <memory>

#include <QtGlobal>
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

class QHostAddress;
class Path;

// A country database in the MaxMind DB format (version 2, IPv6 search tree of
// 24-bit records), held whole in memory. It answers one question: the ISO
// country code of an address. The file comes from the network, so every read
// is bounds-checked and decoding is bounded in depth and in work.
class GeoIPDatabase
{
    Q_DECLARE_TR_FUNCTIONS(GeoIPDatabase)
    Q_DISABLE_COPY_MOVE(GeoIPDatabase)

public:
    static constexpr qint64 MAX_FILE_SIZE = 64 * 1024 * 1024;

    static std::unique_ptr<GeoIPDatabase> loadFromFile(const Path &filename, QString &error);
    static std::unique_ptr<GeoIPDatabase> loadFromBytes(const QByteArray &data, QString &error);

    ~GeoIPDatabase();

    QString databaseType() const;
    QDateTime buildTime() const;
    // Not safe to call from two threads at once: it fills the country cache.
    QString lookup(const QHostAddress &hostAddr) const;

private:
    struct FieldHeader
    {
        quint32 type = 0;
        quint32 size = 0;
    };

    // Guards decoding against hostile nesting: pointers may lead back into a
    // field that is still being decoded.
    struct DecodeState
    {
        int depth = 0;
        qint64 budget = 0;
    };

    explicit GeoIPDatabase(const QByteArray &data);

    static std::unique_ptr<GeoIPDatabase> load(const QByteArray &data, QString &error);

    QVariantHash findMetadata() const;
    bool checkMetadata(const QVariantHash &metadata, QString &error);
    bool checkDataSection(QString &error);

    bool readFieldHeader(quint32 &offset, FieldHeader &header) const;
    QVariant readValue(quint32 &offset) const;
    QVariant readValue(quint32 &offset, DecodeState &state) const;
    QVariant readPayload(quint32 &offset, const FieldHeader &header, DecodeState &state) const;
    QVariant readMap(quint32 &offset, quint32 count, DecodeState &state) const;
    QVariant readArray(quint32 &offset, quint32 count, DecodeState &state) const;
    template <typename T>
    QVariant readUnsigned(quint32 &offset, quint32 size) const;
    template <typename T>
    QVariant readFloat(quint32 &offset) const;

    quint32 readRecord(quint32 offset) const;

    quint16 m_ipVersion = 0;
    quint16 m_recordSize = 0;
    quint32 m_nodeCount = 0;
    quint32 m_nodeSize = 0;
    quint32 m_treeSize = 0;
    quint32 m_recordBytes = 0;
    QDateTime m_buildTime;
    QString m_dbType;
    mutable QHash<quint32, QString> m_countries;
    quint32 m_size = 0;
    QByteArray m_data;
};
