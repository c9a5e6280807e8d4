#pragma once

// SIGINT and SIGTERM end the event loop cleanly; a second one ends the
// process at once.
void installTerminationSignalHandlers();
void handleTerminationSignal(int signum);
