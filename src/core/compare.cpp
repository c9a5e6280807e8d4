/*
 * Orders texts the way people expect numbers in names to sort, so that "file9" comes before
 * "file10". naturalCompare() walks both texts with one shared index, skips equal characters,
 * compares digit runs as a whole, and leaves the first other difference to compareChars().
 */
#include "compare.h"

#include <QString>

namespace
{
    bool isDigit(const QChar c)
    {
        const char16_t u = c.unicode();
        // ASCII is decided by range alone; the Unicode category is looked up only for other
        // characters.
        if (u < 0x80)
            return (u >= u'0') && (u <= u'9');
        return c.category() == QChar::Number_DecimalDigit;
    }

    qsizetype digitRunEnd(const QString &text, qsizetype pos)
    {
        while ((pos < text.size()) && isDigit(text[pos]))
            ++pos;
        return pos;
    }

    int compareChars(const QChar left, const QChar right)
    {
        const int result = QString::localeAwareCompare(QString(left), QString(right));
        // Some collations treat distinct characters as equal (control
        // characters, soft hyphens ...). Two different texts must never compare
        // equal, or an ordered set would silently drop one of them.
        if (result != 0)
            return result;
        return static_cast<int>(left.unicode()) - static_cast<int>(right.unicode());
    }
}

int Utils::Compare::naturalCompare(const QString &left, const QString &right, const Qt::CaseSensitivity caseSensitivity)
{
    const qsizetype leftSize = left.size();
    const qsizetype rightSize = right.size();
    const auto sizeDifference = [leftSize, rightSize]
    {
        return (leftSize > rightSize) - (leftSize < rightSize);
    };

    if (leftSize == 0)
        return sizeDifference();

    const bool ignoreCase = (caseSensitivity == Qt::CaseInsensitive);
    qsizetype i = 0;
    while (true)
    {
        // Together with the checks of the left size after each advance, this keeps the index valid
        // in both texts. If one text is a prefix of the other, the shorter sorts first.
        if (i == rightSize)
            return sizeDifference();

        const QChar leftChar = ignoreCase ? left[i].toCaseFolded() : left[i];
        const QChar rightChar = ignoreCase ? right[i].toCaseFolded() : right[i];
        const bool leftIsDigit = isDigit(leftChar);
        const bool rightIsDigit = isDigit(rightChar);

        // Equal digits are not skipped here, because the length of the whole run decides: "12"
        // against "1" has to compare 2 digits with 1.
        if ((leftChar == rightChar) && !leftIsDigit)
        {
            ++i;
            if (i == leftSize)
                return sizeDifference();
            continue;
        }

        if (leftIsDigit && rightIsDigit)
        {
            // A longer run is a larger number whatever its leading zeros, so
            // "9" < "10" and "2" < "02"; runs of one length compare unit by unit.
            const qsizetype leftRunLength = digitRunEnd(left, i) - i;
            const qsizetype rightRunLength = digitRunEnd(right, i) - i;
            if (leftRunLength != rightRunLength)
                return (leftRunLength > rightRunLength) ? 1 : -1;

            for (qsizetype j = i; j < (i + leftRunLength); ++j)
            {
                if (left[j] != right[j])
                    return static_cast<int>(left[j].unicode()) - static_cast<int>(right[j].unicode());
            }

            // Both runs have the same length here, so one index still fits both texts.
            i += leftRunLength;
            if (i == leftSize)
                return sizeDifference();
            continue;
        }

        // The characters differ at this point, so the result is never 0.
        return compareChars(leftChar, rightChar);
    }
}
