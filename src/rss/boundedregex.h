#pragma once

#include <QRegularExpression>
#include <QString>

namespace RSS::Private
{
    // Rule expressions and smart-episode filters are typed by users (or sent
    // over the web API) and run against every article title: a pattern that
    // backtracks catastrophically would stall the main thread. The engine's
    // own limits are lowered for such patterns, and reaching a limit counts as
    // no match.
    class BoundedRegex
    {
    public:
        static constexpr int MatchLimit = 100'000;
        static constexpr int DepthLimit = 5'000;

        // Settings at the start of a pattern ("(*LIMIT_MATCH=...)", "(*UTF)"
        // and the like) would follow the program's own and could lift its
        // limits: such a pattern is not run at all.
        static bool hasStartSettings(const QString &pattern);
        // The pattern with the limits in front of it; what it matches is unchanged.
        static QString boundedPattern(const QString &pattern);
        // An invalid expression, which never matches, for a pattern with start settings.
        static QRegularExpression compile(const QString &pattern
                , QRegularExpression::PatternOptions options = QRegularExpression::CaseInsensitiveOption);
    };
}
