#include "tagset.h"

#include "compare.h"

bool TagLessThan::operator()(const Tag &left, const Tag &right) const
{
    const QString leftStr = left.toString();
    const QString rightStr = right.toString();
    const int result = Utils::Compare::naturalCompare(leftStr, rightStr, Qt::CaseInsensitive);
    if (result != 0)
        return result < 0;
    return Utils::Compare::naturalCompare(leftStr, rightStr, Qt::CaseSensitive) < 0;
}
