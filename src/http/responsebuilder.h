#pragma once

#include "types.h"

namespace Http
{
    // Mixin through which a request handler assembles its one response.
    class ResponseBuilder
    {
    protected:
        void status(uint code = 200, const QString &text = QStringLiteral("OK"));
        void setHeader(const Header &header);
        // The first print decides the content type; later prints only append.
        void print(const QString &text, const QString &type);
        void print(const QByteArray &data, const QString &type);
        // Large parts are sent as they are, not copied into one body.
        void print(const QByteArrayList &parts, const QString &type);
        void clear();

        Response response() const;

    private:
        void setContentTypeOnce(const QString &type);

        Response m_response;
    };
}
