#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "network/downloadrequest.h"
#include "network/downloadresult.h"
#include "support/networkprofile.h"
#include "support/printers.h"
#include "support/testutils.h"

// Runs every test on a fresh profile with the settings, the preferences, the proxy
// configuration and the download manager alive, as the program has them.
class NetworkTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the download and waits for its result.
    static Net::DownloadResult fetch(const Net::DownloadRequest &request, bool useProxy = false);
    // Stops the services as the program does at exit (the settings reach their file)
    // and starts them again from that file.
    static void restart();

    TestUtils::Sandbox m_sandbox;

private:
    std::optional<NetworkProfile> m_profile;
};

namespace Net
{
    inline void PrintTo(const DownloadStatus status, std::ostream *os)
    {
        const char *names[] = {"Success", "RedirectedToMagnet", "Failed"};
        *os << names[static_cast<int>(status)];
    }
}
