#include "boundedregex.h"

using namespace Qt::Literals::StringLiterals;

QString RSS::Private::BoundedRegex::boundedPattern(const QString &pattern)
{
    // Start-of-pattern settings can only lower the engine's limits.
    return u"(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)"_s.arg(MatchLimit).arg(DepthLimit) + pattern;
}

QRegularExpression RSS::Private::BoundedRegex::compile(const QString &pattern
        , const QRegularExpression::PatternOptions options)
{
    return QRegularExpression(boundedPattern(pattern), options);
}
