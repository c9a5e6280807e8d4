#pragma once

#include <QString>

struct CommandLineParameters;

// The one-line text in which a second process hands its torrents and their
// add options to the running instance: items joined by "|", options first.
QString serializeParams(const CommandLineParameters &params);
CommandLineParameters parseParamsMessage(const QString &message);
