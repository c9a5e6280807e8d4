#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/path.h"
#include "support/printers.h"
#include "support/testutils.h"

class SearchPluginManager;

// Whether the process is gone (a zombie counts as gone: it has ended)
bool processEnded(qint64 pid);

// A profile with the services that the search plug-in manager leans on (the
// settings, the preferences, the proxy configuration, the download manager)
// and the system's Python as the interpreter. The framework folder's place is
// fixed for a process, so every test of a binary shares one profile root,
// emptied before each test.
class SearchTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Made on first use, as the web API does
    static SearchPluginManager *manager();
    // Until the capabilities queries and the installations waiting for them are done
    static void waitUntilIdle();
    // An installation to its end (a download's only once it has arrived)
    static void install(const QString &source);

    // A plug-in file in the sandbox: a class of that name with the version
    // line (none when empty), whose search prints one hit per word it gets.
    QString writePlugin(const QString &name, const QString &version, const QByteArray &extra = {}
            , const QString &fileName = {}) const;
    static QByteArray pluginSource(const QString &name, const QString &version, const QByteArray &extra = {});

    static Path enginesFolder();
    static QStringList pluginFiles();
    static QByteArray readFile(const Path &path);
    // The log messages so far that contain the text.
    static QStringList logMessages(const QString &text);

    TestUtils::Sandbox m_files;
};
