#pragma once

#include <QMetaEnum>
#include <QObject>

namespace Net
{
    Q_NAMESPACE

    // Stored in the settings by key name, so the names are part of the file format.
    // 3 and 4 once meant HTTP and SOCKS5 with credentials; they are not used any more.
    enum class ProxyType
    {
        None = 0,
        HTTP = 1,
        SOCKS5 = 2,
        SOCKS4 = 5
    };
    Q_ENUM_NS(ProxyType)
}
