/*
 * Owns the single session object behind static functions: instance() is null before initInstance()
 * and again after freeInstance(), and a repeated initInstance() keeps the existing object.
 */
#include "session.h"

#include "categorynames.h"
#include "sessionimpl.h"

namespace
{
    BitTorrent::Session *sessionInstance = nullptr;
}

void BitTorrent::Session::initInstance()
{
    if (!sessionInstance)
        sessionInstance = new SessionImpl;
}

void BitTorrent::Session::freeInstance()
{
    delete sessionInstance;
    sessionInstance = nullptr;
}

BitTorrent::Session *BitTorrent::Session::instance()
{
    return sessionInstance;
}

bool BitTorrent::Session::isValidCategoryName(const QString &name)
{
    return BitTorrent::isValidCategoryName(name);
}
