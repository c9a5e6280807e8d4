#pragma once

namespace BitTorrent
{
    // What a torrent shows to users; computed from the engine's status on
    // demand and never stored, so the numbers carry no compatibility weight
    // beyond the web API's own texts.
    enum class TorrentState
    {
        Unknown = -1,

        ForcedDownloading,
        Downloading,
        ForcedDownloadingMetadata,
        DownloadingMetadata,
        StalledDownloading,

        ForcedUploading,
        Uploading,
        StalledUploading,

        CheckingResumeData,
        QueuedDownloading,
        QueuedUploading,

        CheckingUploading,
        CheckingDownloading,

        StoppedDownloading,
        StoppedUploading,

        Moving,

        MissingFiles,
        Error
    };
}
