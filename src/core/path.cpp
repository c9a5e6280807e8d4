/*
 * Implements a path value around one QString. Text from outside enters through the constructors,
 * which normalize it, while pieces cut from a normalized path skip that work through
 * fromNormalText(). Joining, appending and reading from a stream build new text and therefore go
 * through the constructor again. Comparison, hashing and the prefix tests work on the plain text
 * and rely on that normal form.
 */
#include "path.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <QMimeDatabase>

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString cleanPath(const QString &path)
    {
        // A bare name (also "." or "..") is kept as given: cleaning would turn
        // "." into "" and lose the caller's meaning.
        const bool hasSeparator = path.contains(u'/') || path.contains(u'\\');
        // "a/./b/" becomes "a/b" and "a/../b" becomes "b".
        return hasSeparator ? QDir::cleanPath(path) : path;
    }

    bool isResourcePath(const QString &path)
    {
        // A leading colon marks a Qt resource. QDir counts such paths as absolute, so isAbsolute()
        // has to exclude them itself.
        return path.startsWith(u':');
    }

    // Queued signals and variants find the types by these names.
    void registerMetaTypes()
    {
        qRegisterMetaType<Path>("Path");
        qRegisterMetaType<PathList>("PathList");
    }
    // Runs during static initialization, before main() is entered.
    Q_CONSTRUCTOR_FUNCTION(registerMetaTypes)
}

Path::Path(const QString &pathStr)
    : m_pathStr {cleanPath(pathStr)}
{
}

Path::Path(const std::string &pathStr)
    : Path(QString::fromStdString(pathStr))
{
}

Path Path::fromNormalText(const QString &text)
{
    Path result;
    result.m_pathStr = text;
    return result;
}

bool Path::isValid() const
{
    return !m_pathStr.isEmpty() && !m_pathStr.contains(QChar(u'\0'));
}

bool Path::isEmpty() const
{
    return m_pathStr.isEmpty();
}

bool Path::isAbsolute() const
{
    return !isResourcePath(m_pathStr) && QDir::isAbsolutePath(m_pathStr);
}

bool Path::isRelative() const
{
    // As the plain opposite of isAbsolute(), this is also true for an empty path and for resource
    // paths.
    return !isAbsolute();
}

bool Path::exists() const
{
    return !isEmpty() && QFileInfo::exists(m_pathStr);
}

Path Path::parentPath() const
{
    // "/a/b" gives "/a", "/a" gives "/", and both "/" and the bare name "a" give an empty path, so
    // a loop that climbs through parents comes to an end.
    const qsizetype lastSeparatorIndex = m_pathStr.lastIndexOf(u'/');
    if (lastSeparatorIndex < 0)
        return {};
    if (lastSeparatorIndex == 0)
        return (m_pathStr.size() == 1) ? Path() : fromNormalText(u"/"_s);
    return fromNormalText(m_pathStr.left(lastSeparatorIndex));
}

QString Path::filename() const
{
    const qsizetype slashIndex = m_pathStr.lastIndexOf(u'/');
    return (slashIndex < 0) ? m_pathStr : m_pathStr.mid(slashIndex + 1);
}

QString Path::extension() const
{
    const QString name = filename();

    // The MIME database knows compound suffixes, so "x.tar.gz" gives ".tar.gz" where the last-dot
    // search below would give ".gz".
    const QString suffix = QMimeDatabase().suffixForFileName(name);
    if (!suffix.isEmpty())
        return u"." + suffix;

    // A dot in the last position never starts an extension, so the search
    // begins one character earlier; a one-character name has no extension.
    if (name.size() < 2)
        return {};
    const qsizetype dotIndex = name.lastIndexOf(u'.', (name.size() - 2));
    return (dotIndex < 0) ? QString() : name.mid(dotIndex);
}

bool Path::hasExtension(const QStringView ext) const
{
    // A plain test on the end of the text: ext must bring its own dot, since "gz" would also match
    // "foogz".
    return m_pathStr.endsWith(ext, Qt::CaseInsensitive);
}

Path Path::removeExtension() const
{
    // Without an extension the size is 0 and the path comes back unchanged.
    return fromNormalText(m_pathStr.chopped(extension().size()));
}

Path Path::removeExtension(const QStringView ext) const
{
    return hasExtension(ext) ? fromNormalText(m_pathStr.chopped(ext.size())) : *this;
}

bool Path::hasAncestor(const Path &other) const
{
    if (other.isEmpty())
        return false;

    // The separator test makes the match end at a whole component: "/a/b" lies under "/a", but
    // "/ab" does not. The size test has to come first to keep the index in range, and it also
    // means that a path is not its own ancestor.
    const qsizetype folderLength = other.m_pathStr.size();
    return (m_pathStr.size() > folderLength)
        && (m_pathStr[folderLength] == u'/')
        && m_pathStr.startsWith(other.m_pathStr, Qt::CaseSensitive);
}

Path Path::relativePathOf(const Path &childPath) const
{
    // QDir returns a relative child unchanged, so both sides are first anchored at the same
    // folder. The home folder serves as that anchor and cancels out: "a" and "a/b" give "b".
    if (isRelative() && childPath.isRelative())
    {
        const QDir home {QDir::homePath()};
        const QString absoluteBase = home.absoluteFilePath(m_pathStr);
        const QString absoluteChild = home.absoluteFilePath(childPath.m_pathStr);
        return Path(QDir(absoluteBase).relativeFilePath(absoluteChild));
    }

    return Path(QDir(m_pathStr).relativeFilePath(childPath.m_pathStr));
}

QString Path::data() const
{
    return m_pathStr;
}

QString Path::toString() const
{
    // For display and native interfaces; data() keeps the "/" form that the other methods expect.
    return QDir::toNativeSeparators(m_pathStr);
}

std::filesystem::path Path::toStdFsPath() const
{
    return {m_pathStr.toStdString()};
}

Path &Path::operator+=(const QStringView str)
{
    *this = *this + str;
    return *this;
}

Path Path::commonPath(const Path &left, const Path &right)
{
    if (left.isEmpty() || right.isEmpty())
        return {};

    // Whole components are compared, so "ab/x" and "ac/x" have nothing in common although their
    // texts share a letter.
    const QList<QStringView> leftParts = QStringView(left.m_pathStr).split(u'/');
    const QList<QStringView> rightParts = QStringView(right.m_pathStr).split(u'/');

    qsizetype matched = 0;
    qsizetype matchedLength = 0;
    while ((matched < leftParts.size()) && (matched < rightParts.size())
           && (leftParts[matched] == rightParts[matched]))
    {
        matchedLength += leftParts[matched].size();
        ++matched;
    }

    if (matched == 0)
        return {};
    // Adds the separators between the matched components. For "/a/b" and "/a/c" the parts "" and
    // "a" match, with a total length of 1, and one separator makes 2 characters: "/a".
    return fromNormalText(left.m_pathStr.left(matchedLength + (matched - 1)));
}

Path Path::findRootFolder(const PathList &filePaths)
{
    QString root;
    // A separate flag is needed because the first component of "/a" is empty. Judging by an empty
    // root instead, the list "/a", "b/c" would wrongly yield "b".
    bool hasRoot = false;
    for (const Path &filePath : filePaths)
    {
        const QList<QStringView> parts = QStringView(filePath.m_pathStr).split(u'/');
        // A file without any folder rules out a common root for the whole list.
        if (parts.size() < 2)
            return {};

        if (!hasRoot)
        {
            root = parts.first().toString();
            hasRoot = true;
        }
        else if (parts.first() != root)
        {
            return {};
        }
    }
    return fromNormalText(root);
}

void Path::stripRootFolder(PathList &filePaths)
{
    const Path root = findRootFolder(filePaths);
    if (root.isEmpty())
        return;

    // The extra character is the separator: with root "r", two characters go and "r/a" becomes
    // "a". findRootFolder() has already checked that every path starts this way.
    const qsizetype prefixLength = root.m_pathStr.size() + 1;
    for (Path &filePath : filePaths)
        filePath.m_pathStr.remove(0, prefixLength);
}

void Path::addRootFolder(PathList &filePaths, const Path &rootFolder)
{
    // An empty rootFolder leaves the paths as they are, by the rules of operator/.
    for (Path &filePath : filePaths)
        filePath = rootFolder / filePath;
}

Path operator/(const Path &lhs, const Path &rhs)
{
    // Without these two checks, joining an empty path with "a" would give the absolute "/a".
    if (rhs.isEmpty())
        return lhs;
    if (lhs.isEmpty())
        return rhs;
    // The constructor cleans the joined text, so "a" / "../b" gives "b".
    return Path(lhs.data() + u'/' + rhs.data());
}

Path operator+(const Path &lhs, const QStringView rhs)
{
    // No separator is inserted: this appends to the last name, as in "a/b" + ".txt".
    return Path(lhs.data() + rhs);
}

QDataStream &operator<<(QDataStream &out, const Path &path)
{
    out << path.data();
    return out;
}

QDataStream &operator>>(QDataStream &in, Path &path)
{
    QString pathStr;
    in >> pathStr;
    // Going through the constructor normalizes stored text that was not in normal form.
    path = Path(pathStr);
    return in;
}

size_t qHash(const Path &key, const size_t seed)
{
    // Hashes the same text that operator== compares, so equal paths have equal hashes.
    return ::qHash(key.data(), seed);
}
