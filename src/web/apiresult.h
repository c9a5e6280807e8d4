#pragma once

#include <QString>
#include <QVariant>

// What an action produced: nothing, a text, a JSON document or bytes with
// their content type and an optional download name.
struct APIResult
{
    QVariant data;
    QString mimeType;
    QString filename;
};
