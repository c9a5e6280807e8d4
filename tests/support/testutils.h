#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TestUtils
{
    // How long a test waits for an event before calling it a hang. The suite
    // runs on loaded machines (CI runners, builds beside it), where an event
    // that takes milliseconds alone can take many seconds; only a real hang
    // should ever reach this. A test that proves something does NOT happen
    // passes its own short deadline instead.
    inline constexpr std::chrono::seconds HANG_DEADLINE {120};

    // Runs the event loop until the predicate holds or the deadline passes.
    // Returns the predicate's final value, so a test can ASSERT_TRUE on it.
    bool waitFor(const std::function<bool ()> &predicate,
                 std::chrono::milliseconds deadline = HANG_DEADLINE);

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
