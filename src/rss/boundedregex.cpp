#include "boundedregex.h"

using namespace Qt::Literals::StringLiterals;

bool RSS::Private::BoundedRegex::hasStartSettings(const QString &pattern)
{
    return pattern.startsWith(u"(*");
}

QString RSS::Private::BoundedRegex::boundedPattern(const QString &pattern)
{
    // A start-of-pattern setting can only lower the engine's own limits; the
    // last one of a kind wins, hence no further settings after these.
    return u"(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)"_s.arg(MatchLimit).arg(DepthLimit) + pattern;
}

QRegularExpression RSS::Private::BoundedRegex::compile(const QString &pattern
        , const QRegularExpression::PatternOptions options)
{
    if (hasStartSettings(pattern))
        return QRegularExpression(u"(*"_s, options);
    return QRegularExpression(boundedPattern(pattern), options);
}
