#pragma once

// Shows the legal notice on standard output. Interactive: waits for one
// character from standard input. Otherwise: adds how to confirm it instead.
void printLegalNotice(bool interactive);
