#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TestUtils
{
    // Runs the event loop until the predicate holds or the deadline passes.
    // Returns the predicate's final value, so a test can ASSERT_TRUE on it.
    bool waitFor(const std::function<bool ()> &predicate,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // The whole file, or nothing when it cannot be read.
    QByteArray readAll(const QString &path);

    // A file of the committed test data (tests/data), by its path there.
    QString dataPath(const QString &relative);

    // A fresh folder per test, removed with everything in it afterwards.
    class Sandbox
    {
    public:
        Sandbox();

        QString path() const;
        QString filePath(const QString &relative) const;
        // Writes a file (creating its folders) and returns its absolute path.
        QString writeFile(const QString &relative, const QByteArray &data) const;

    private:
        QTemporaryDir m_dir;
    };
}
