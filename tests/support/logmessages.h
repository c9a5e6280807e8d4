#pragma once

#include <chrono>

#include <QString>
#include <QStringList>

#include "core/logger.h"
#include "testutils.h"

// Reading the program's log (the Logger instance) from tests.
namespace TestUtils
{
    // Every message logged so far that contains the text, oldest first.
    QStringList logMessagesContaining(const QString &text);

    // Every message of the type logged so far, oldest first.
    QStringList logMessagesOfType(Log::MsgType type);

    // Runs the event loop until at least `count` messages containing the text
    // have been logged; false when the deadline passed first.
    bool waitForLog(const QString &text, int count = 1,
                    std::chrono::milliseconds deadline = HANG_DEADLINE);
}
