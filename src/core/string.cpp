/*
 * Parses and formats values, splits command lines and makes foreign text fit for single-line
 * output. The parsers return nullopt instead of a default, so a caller can tell bad input from a
 * real false or 0. Both escaping functions share appendEscaped() but choose the characters to
 * escape differently.
 */
#include "string.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

std::optional<bool> Utils::String::parseBool(const QString &string)
{
    if (string.compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return true;
    if (string.compare(u"false"_s, Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<int> Utils::String::parseInt(const QString &string)
{
    bool ok = false;
    // Parsing as 64-bit lets the range be checked before narrowing: "3000000000" parses, then is
    // refused.
    const qlonglong result = string.toLongLong(&ok, 10);
    if (!ok || (result < std::numeric_limits<int>::min()) || (result > std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(result);
}

std::optional<double> Utils::String::parseDouble(const QString &string)
{
    bool ok = false;
    const double result = string.toDouble(&ok);
    if (!ok || !std::isfinite(result))
        return std::nullopt;
    return result;
}

QString Utils::String::fromDouble(const double value, const int precision)
{
    const double power = std::pow(10.0, precision);
    // 1.239 with precision 2 becomes 123.9, then 123, then 1.23. Negative values move away from
    // zero: -1.231 becomes -1.24.
    const double truncated = std::floor(value * power);
    return QLocale().toString((truncated / power), 'f', precision);
}

QString Utils::String::wildcardToRegexPattern(const QString &pattern)
{
    return QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion);
}

QStringList Utils::String::splitCommand(const QString &command)
{
    QStringList result;
    result.reserve(32);

    QString current;
    bool inQuotes = false;
    for (const QChar c : command)
    {
        if (c == u' ')
        {
            if (inQuotes)
            {
                // A space inside quotes belongs to the argument: a "b c" d gives three arguments,
                // the second being "b c" with its quotes.
                current.append(c);
            }
            else if (!current.isEmpty())
            {
                // Runs of spaces, and leading ones, produce no empty arguments because an empty
                // current is skipped.
                result.append(current);
                current.clear();
            }
            continue;
        }

        if (c == u'"')
            inQuotes = !inQuotes;
        current.append(c);
    }

    // Stores the last argument, which no space ends. After an unclosed quote this is the whole
    // rest of the command.
    if (!current.isEmpty())
        result.append(current);
    return result;
}

namespace
{
    void appendEscaped(QString &out, const QChar c)
    {
        switch (c.unicode())
        {
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        default:
            out.append((c.unicode() <= 0xFF)
                ? (u"\\x" + QString::number(c.unicode(), 16).rightJustified(2, u'0'))
                : (u"\\u" + QString::number(c.unicode(), 16).rightJustified(4, u'0')));
            break;
        }
    }

    bool isControlOrLineSeparator(const QChar c)
    {
        // U+2028 and U+2029 break lines but belong to the separator categories, not to the control
        // characters, so they are named here.
        return (c.category() == QChar::Other_Control)
            || (c.unicode() == 0x2028) || (c.unicode() == 0x2029);
    }
}

QString Utils::String::logExcerpt(const QStringView text, const qsizetype maxLength)
{
    // Clamped at both ends, since first() requires a length between 0 and the text's size.
    const QStringView shown = text.first(std::min(text.size(), std::max<qsizetype>(0, maxLength)));

    QString excerpt;
    excerpt.reserve(shown.size() + 32);
    for (const QChar c : shown)
    {
        if (c.isPrint())
            excerpt.append(c);
        else
            appendEscaped(excerpt, c);
    }

    // A text of 250 characters at the default limit ends in "... (250 characters)".
    if (shown.size() < text.size())
        excerpt.append(u"... (%1 characters)"_s.arg(text.size()));
    return excerpt;
}

QString Utils::String::escapeControlCharacters(const QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), isControlOrLineSeparator);
    if (first == text.cend())
        return text;

    QString escaped;
    escaped.reserve(text.size() + 16);
    // Everything before the first match is known to need no escaping and is copied in one go.
    escaped.append(QStringView(text.cbegin(), first));
    for (auto it = first; it != text.cend(); ++it)
    {
        if (isControlOrLineSeparator(*it))
            appendEscaped(escaped, *it);
        else
            escaped.append(*it);
    }
    return escaped;
}
