#include "session.h"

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
