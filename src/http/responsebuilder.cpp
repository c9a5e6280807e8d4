/*
 * Gathers one Response over successive calls: the first print() fixes the content type unless
 * setHeader() has already set one, later prints extend the body, and clear() starts again from a
 * default Response.
 */
#include "responsebuilder.h"

void Http::ResponseBuilder::status(const uint code, const QString &text)
{
    m_response.status = {code, text};
}

void Http::ResponseBuilder::setHeader(const Header &header)
{
    m_response.headers[header.name] = header.value;
}

void Http::ResponseBuilder::print(const QString &text, const QString &type)
{
    print(text.toUtf8(), type);
}

void Http::ResponseBuilder::print(const QByteArray &data, const QString &type)
{
    setContentTypeOnce(type);
    // Once moreContent holds a part, new data must go behind it, because the body is sent as
    // content first and moreContent after.
    if (m_response.moreContent.isEmpty())
        m_response.content += data;
    else
        m_response.moreContent.append(data);
}

void Http::ResponseBuilder::print(const QByteArrayList &parts, const QString &type)
{
    setContentTypeOnce(type);
    for (const QByteArray &part : parts)
    {
        // Parts "a" and "b" printed into an empty body give content "a" and moreContent ["b"].
        if (m_response.content.isEmpty() && m_response.moreContent.isEmpty())
            m_response.content = part;
        else
            m_response.moreContent.append(part);
    }
}

void Http::ResponseBuilder::clear()
{
    m_response = Response();
}

Http::Response Http::ResponseBuilder::response() const
{
    return m_response;
}

void Http::ResponseBuilder::setContentTypeOnce(const QString &type)
{
    if (!m_response.headers.contains(HEADER_CONTENT_TYPE))
        m_response.headers[HEADER_CONTENT_TYPE] = type;
}
