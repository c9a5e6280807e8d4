#pragma once

#include <QtGlobal>
#include <QString>

#include "network/proxytype.h"

namespace Net
{
    struct ProxyConfiguration
    {
        ProxyType type = ProxyType::None;
        QString ip;
        quint16 port = 8080;
        bool authEnabled = false;
        QString username;
        QString password;
        bool hostnameLookupEnabled = true;

        friend bool operator==(const ProxyConfiguration &, const ProxyConfiguration &) = default;
    };
}
