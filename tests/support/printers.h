#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>

#include "core/path.h"

// Readable values in GoogleTest failure messages instead of raw object bytes.
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray &value, std::ostream *os)
{
    *os << "QByteArray(" << value.size() << " bytes: \"" << value.left(64).toStdString()
        << ((value.size() > 64) ? "\"...)" : "\")");
}

inline void PrintTo(const Path &value, std::ostream *os)
{
    *os << "Path(\"" << value.data().toStdString() << "\")";
}
