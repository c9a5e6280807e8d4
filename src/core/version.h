/*
 * Holds a fixed number of integer components and converts them to and from dotted text. Components
 * that are not given stay zero, whether a version is built from numbers or from text, so the short
 * and the long spelling compare equal. Parsing reports failure through the all-zero version, which
 * isValid() rejects.
 */
#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <limits>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Utils
{
    // A version number of N components of which the first Mandatory must be
    // given in its text form: Version<2> for "1.2", Version<3, 1> for "3",
    // "3.11" or "3.11.4".
    template <int N, int Mandatory = N>
    class Version
    {
        static_assert((N > 0) && (Mandatory > 0) && (Mandatory <= N));

    public:
        constexpr Version() = default;

        // Accepts from Mandatory to N numbers, so a wrong count fails to compile.
        template <std::convertible_to<int>... Ts>
            requires ((sizeof...(Ts) >= Mandatory) && (sizeof...(Ts) <= N))
        constexpr Version(const Ts... components)
            : m_components {{static_cast<int>(components)...}}
        {
        }

        constexpr int majorNumber() const
        {
            return m_components[0];
        }

        // The constraint turns a call on a one-component version into a compile error instead of a
        // read past the array.
        constexpr int minorNumber() const requires (N >= 2)
        {
            return m_components[1];
        }

        constexpr int revisionNumber() const requires (N >= 3)
        {
            return m_components[2];
        }

        constexpr int operator[](const std::size_t i) const
        {
            // at() throws std::out_of_range for an index of N or more.
            return m_components.at(i);
        }

        // All components >= 0 and not all of them 0 (0.0 stands for "none").
        constexpr bool isValid() const
        {
            bool anyNonZero = false;
            for (const int component : m_components)
            {
                // Negative components can get in through the constructor and through text such as
                // "-1.2", so they are sorted out here.
                if (component < 0)
                    return false;
                anyNonZero = anyNonZero || (component != 0);
            }
            return anyNonZero;
        }

        // The mandatory components always, the others up to the last non-zero one.
        QString toString() const
        {
            // For Version<3, 1>, 3.0.0 is written as "3" and 3.0.4 as "3.0.4": a zero between
            // non-zero components has to stay. Version<2> writes 1.0 in full.
            int last = Mandatory - 1;
            for (int i = Mandatory; i < N; ++i)
            {
                if (m_components[i] != 0)
                    last = i;
            }

            QString result = QString::number(m_components[0]);
            for (int i = 1; i <= last; ++i)
                result += u'.' + QString::number(m_components[i]);
            return result;
        }

        // Any text that is not a valid form gives the all-zero version.
        static Version fromString(const QStringView string)
        {
            // An empty text splits into one empty part, which passes the count check if Mandatory
            // is 1 but then fails to parse as a number.
            const QList<QStringView> parts = string.split(u'.');
            if ((parts.size() < Mandatory) || (parts.size() > N))
                return {};

            Version version;
            for (qsizetype i = 0; i < parts.size(); ++i)
            {
                bool ok = false;
                const qlonglong value = parts[i].toLongLong(&ok, 10);
                // The value is parsed as 64-bit, so one too large for int is refused rather than
                // cut down.
                if (!ok || (value < std::numeric_limits<int>::min()) || (value > std::numeric_limits<int>::max()))
                    return {};
                version.m_components[i] = static_cast<int>(value);
            }
            return version;
        }

        friend constexpr bool operator==(const Version &left, const Version &right) = default;
        // Compares components from the first onwards as numbers, so 1.10 is greater than 1.9.
        friend constexpr auto operator<=>(const Version &left, const Version &right) = default;

    private:
        // The initializer provides the zeros that default construction and short forms rely on.
        std::array<int, N> m_components {};
    };
}

Q_DECLARE_METATYPE(Utils::Version<2>)
