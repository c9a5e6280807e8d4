#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace Utils::String
{
    // "true"/"false" in any letter case; no trimming.
    std::optional<bool> parseBool(const QString &string);
    // Decimal; no value outside the 32-bit range.
    std::optional<int> parseInt(const QString &string);
    // Finite only: "nan" and "inf" are no numbers here.
    std::optional<double> parseDouble(const QString &string);

    // Cuts the value down to `precision` decimals (never rounds up) and writes
    // it in the default locale's number format.
    QString fromDouble(double value, int precision);

    // Unanchored: the pattern may match inside a longer text.
    QString wildcardToRegexPattern(const QString &pattern);

    // Splits at plain spaces outside double quotes; the quotes stay in the
    // arguments.
    QStringList splitCommand(const QString &command);

    // What a log line may carry of a text that came from outside: at most
    // maxLength of its characters, invisible ones written as escapes (\r, \n,
    // \t, \xNN, \uNNNN), and when the text was longer, "..." and its full
    // length. Keeps one hostile request from writing megabytes to the log.
    QString logExcerpt(QStringView text, qsizetype maxLength = 100);

    // The text with its control characters and line separators written as
    // escapes (\r, \n, \t, \xNN, \uNNNN), so that it stays on one line and
    // holds no NUL; the text itself when it has none.
    QString escapeControlCharacters(const QString &text);
}
