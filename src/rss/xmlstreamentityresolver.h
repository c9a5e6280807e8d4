#pragma once

#include <QStringView>
#include <QXmlStreamEntityResolver>

namespace RSS::Private
{
    // Feeds often use HTML's named characters (no-break space, accented
    // letters) without declaring them, which XML alone would refuse. The feed
    // reader asks this resolver for every entity it does not know: the HTML
    // 4.01 names become their numeric character references.
    class XmlStreamEntityResolver final : public QXmlStreamEntityResolver
    {
    public:
        // A null string for a name that is not an HTML 4.01 entity.
        QString resolveUndeclaredEntity(const QString &name) override;

        // The character that a reference "&name;" in HTML stands for: an
        // HTML 4.01 or XML name, "#N" or "#xH"; 0 when it names none.
        static char32_t codePoint(QStringView name);
    };
}
