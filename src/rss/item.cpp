/*
 * Keeps a node's path and does the text work on paths. For a valid path, joinPath() of its
 * parentPath() and relativeName() gives the path back; a single name has an empty parent.
 */
#include "item.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

const QChar RSS::Item::PathSeparator = u'\\';

RSS::Item::Item(const QString &path)
    : m_path {path}
{
}

QString RSS::Item::path() const
{
    return m_path;
}

QString RSS::Item::name() const
{
    return relativeName(m_path);
}

void RSS::Item::setPath(const QString &path)
{
    if (path == m_path)
        return;

    m_path = path;
    // Sent after the assignment, so that a slot reading path() gets the new one.
    emit pathChanged(this);
}

QString RSS::Item::joinPath(const QString &path1, const QString &path2)
{
    if (path1.isEmpty())
        return path2;

    return path1 + PathSeparator + path2;
}

QString RSS::Item::parentPath(const QString &path)
{
    const qsizetype pos = path.lastIndexOf(PathSeparator);
    return (pos >= 0) ? path.left(pos) : QString();
}

QString RSS::Item::relativeName(const QString &path)
{
    const qsizetype pos = path.lastIndexOf(PathSeparator);
    return (pos >= 0) ? path.mid(pos + 1) : path;
}

bool RSS::Item::isValidPath(const QString &path)
{
    if (path.isEmpty())
        return false;

    // The separator is a backslash, special in a pattern. Names must not be empty: "A\B" passes,
    // "\A", "A\" and "A\\B" fail.
    const QString escapedSeparator = QRegularExpression::escape(QString(PathSeparator));
    const QRegularExpression re {uR"(\A[^%1]+(%1[^%1]+)*\z)"_s.arg(escapedSeparator)
        , QRegularExpression::DontCaptureOption};
    return re.match(path).hasMatch();
}

QStringList RSS::Item::pathPrefixes(const QString &path)
{
    QStringList result;
    if (path.isEmpty())
        return result;

    qsizetype from = 0;
    // "A\B\C" gives "A", then "A\B", and the whole path last: parents come before children.
    for (qsizetype pos = path.indexOf(PathSeparator, from); pos >= 0; pos = path.indexOf(PathSeparator, from))
    {
        result.append(path.left(pos));
        from = pos + 1;
    }
    result.append(path);
    return result;
}

int RSS::Item::depth(const QString &path)
{
    // One separator parts two names, so "A\B" has depth 2.
    return path.isEmpty() ? 0 : static_cast<int>(path.count(PathSeparator) + 1);
}
