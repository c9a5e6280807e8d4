#pragma once

#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/expected.h"
#include "core/path.h"

namespace BitTorrent
{
    // Writes the files of one folder in batches. Each file is written under a
    // temporary name first; a commit makes the content of every file written
    // since the last one durable with one sync, then gives the files their
    // names (and removes the files asked to go) in the order they were asked
    // for, then syncs the folder. So a crash leaves each file as it was
    // before or after, never partly written, and writing many files costs
    // one sync rather than one each. Not thread-safe: one thread uses it.
    class ResumeFolderWriter
    {
    public:
        struct Failure
        {
            Path path;
            QString error;
            bool isRemoval = false;
            // Not put in place because the file it depends on failed.
            bool isSkipped = false;
        };

        explicit ResumeFolderWriter(const Path &folder);

        // The names of the folder's regular files (hidden ones aside), read
        // without a status call per file where the folder tells the type.
        static QStringList fileNames(const Path &folder);
        // Temporary files a crash of an earlier run left behind, among the
        // folder's file names.
        static void removeLeftovers(const Path &folder, const QStringList &fileNames);

        // Written now under the temporary name; in place at the next commit,
        // unless the file it depends on (when given) failed to be put in place.
        nonstd::expected<void, QString> write(const QString &fileName, const QByteArray &data
                , const QString &dependsOn = {});
        // Removed at the next commit; a file not there is no failure.
        void remove(const QString &fileName);
        qsizetype pendingCount() const;
        QList<Failure> commit();

    private:
        struct Step
        {
            QString fileName;
            QString dependsOn;
            bool isRemoval = false;
        };

        Path filePath(const QString &fileName) const;
        // Each step of a batch has a temporary file of its own.
        Path tempPath(const QString &fileName, std::size_t step) const;
        void syncWrittenFiles(qsizetype writtenCount) const;

        const Path m_folder;
        std::vector<Step> m_steps;
        // Files written since the last commit: their step.
        QHash<QString, std::size_t> m_pendingWrites;
    };
}
