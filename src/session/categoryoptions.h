#pragma once

#include <optional>

#include "core/path.h"

class QJsonObject;

namespace BitTorrent
{
    // The save options of one category. Empty or relative paths are kept as
    // given and resolved by the session on every query.
    struct CategoryOptions
    {
        struct DownloadPathOption
        {
            bool enabled = false;
            Path path;

            friend bool operator==(const DownloadPathOption &left, const DownloadPathOption &right) = default;
        };

        // Empty: a folder named after the category.
        Path savePath;
        // Unset: inherited from the parent category or the session.
        std::optional<DownloadPathOption> downloadPath;

        static CategoryOptions fromJSON(const QJsonObject &jsonObj);
        QJsonObject toJSON() const;

        friend bool operator==(const CategoryOptions &left, const CategoryOptions &right) = default;
    };
}
