#pragma once

#include <QByteArray>
#include <QString>

#include "types.h"

namespace Http
{
    // Compresses the body with gzip when the response asks for it (content-encoding
    // "gzip") and it pays; otherwise drops the request for compression.
    void compressContent(Response &response);
    QString httpDate();
    // The bytes to send: status line, headers in name order, blank line, body.
    QByteArray toByteArray(Response response);
    // The same in parts to be sent one after the other: a large body follows
    // the head as it is, without being copied behind it.
    QByteArrayList toByteArrays(Response response);
}
