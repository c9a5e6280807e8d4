#pragma once

#include <filesystem>
#include <string>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

class QDataStream;

// A file-system path held in one normal form ("/" separators, no "." or
// redundant ".." segments), so that two spellings of the same path compare
// equal. Only exists() looks at the disk.
class Path final
{
public:
    Path() = default;
    explicit Path(const QString &pathStr);
    // Texts reported by the torrent engine arrive as UTF-8 bytes.
    explicit Path(const std::string &pathStr);

    bool isValid() const;
    bool isEmpty() const;
    bool isAbsolute() const;
    bool isRelative() const;

    bool exists() const;

    Path parentPath() const;

    QString filename() const;

    QString extension() const;
    bool hasExtension(QStringView ext) const;
    Path removeExtension() const;
    Path removeExtension(QStringView ext) const;

    bool hasAncestor(const Path &other) const;
    Path relativePathOf(const Path &childPath) const;

    QString data() const;
    QString toString() const;
    std::filesystem::path toStdFsPath() const;

    Path &operator+=(QStringView str);

    static Path commonPath(const Path &left, const Path &right);

    static Path findRootFolder(const QList<Path> &filePaths);
    static void stripRootFolder(QList<Path> &filePaths);
    static void addRootFolder(QList<Path> &filePaths, const Path &rootFolder);

    friend bool operator==(const Path &lhs, const Path &rhs) = default;

private:
    // Wraps text that is already in normal form, e.g. a piece cut out of one.
    static Path fromNormalText(const QString &text);

    QString m_pathStr;
};

using PathList = QList<Path>;

Path operator/(const Path &lhs, const Path &rhs);
Path operator+(const Path &lhs, QStringView rhs);

QDataStream &operator<<(QDataStream &out, const Path &path);
QDataStream &operator>>(QDataStream &in, Path &path);

size_t qHash(const Path &key, size_t seed = 0);

Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(PathList)
