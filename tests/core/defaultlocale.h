#pragma once

#include <QLocale>

// Sets the process's default locale for one test and restores the previous
// one afterwards, so that locale-dependent texts are checked deterministically.
class ScopedDefaultLocale
{
public:
    explicit ScopedDefaultLocale(const QLocale &locale)
    {
        QLocale::setDefault(locale);
    }

    ~ScopedDefaultLocale()
    {
        QLocale::setDefault(m_saved);
    }

    ScopedDefaultLocale(const ScopedDefaultLocale &) = delete;
    ScopedDefaultLocale &operator=(const ScopedDefaultLocale &) = delete;

private:
    QLocale m_saved;
};
