#pragma once

// A blocking TCP connection to a port on 127.0.0.1, for the benchmarks'
// own clients, which read and write raw sockets to stay out of the figures.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QtGlobal>

namespace BenchInstances
{
    // The connected socket without Nagle's delay, or -1. A receive timeout of
    // 0 seconds waits for ever.
    inline int connectLoopback(const quint16 port, const int receiveTimeoutSeconds = 0)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        if (receiveTimeoutSeconds > 0)
        {
            const timeval timeout {.tv_sec = receiveTimeoutSeconds, .tv_usec = 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        }
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }
}
