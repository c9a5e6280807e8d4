#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/expected.h"

// The answer of the framework's capabilities query: one XML document whose
// "capabilities" element holds an element per importable plug-in, named after
// it, with its display name, site address and categories.
struct Capabilities
{
    struct Engine
    {
        QString name;
        QString fullName;
        QString url;
        QStringList categories;
    };

    enum class Error
    {
        NotWellFormed,
        WrongDocumentElement
    };

    // In document order.
    QList<Engine> engines;
    // Plug-ins left out because they took too long to load (the attribute
    // "timedout" of the document element, names separated by blanks)
    QStringList timedOut;

    static nonstd::expected<Capabilities, Error> parse(const QString &document);
};
