/*
 * Declares the choices that session settings can take and registers each enumeration with Qt's
 * meta-object system, so that its key names can be looked up at run time. The using directive at
 * the end lets code in BitTorrent write BTProtocol::Both without naming the inner namespace.
 */
#pragma once

#include <QObject>

namespace BitTorrent
{
    // Enumerations of the session settings. Stored in the settings by key
    // name, so the names are part of the file format.
    namespace SessionSettingsEnums
    {
        // The Q_ENUM_NS lines below need this meta-object in the same namespace.
        Q_NAMESPACE

        enum class BTProtocol : int
        {
            Both = 0,
            TCP = 1,
            // The settings list names this last value as the upper bound, so a value added after
            // it needs that row changed too.
            UTP = 2
        };
        Q_ENUM_NS(BTProtocol)

        enum class ChokingAlgorithm : int
        {
            FixedSlots = 0,
            RateBased = 1
        };
        Q_ENUM_NS(ChokingAlgorithm)

        enum class DiskIOReadMode : int
        {
            DisableOSCache = 0,
            EnableOSCache = 1
        };
        Q_ENUM_NS(DiskIOReadMode)

        enum class DiskIOType : int
        {
            Default = 0,
            MMap = 1,
            Posix = 2,
            SimplePreadPwrite = 3
        };
        Q_ENUM_NS(DiskIOType)

        enum class DiskIOWriteMode : int
        {
            DisableOSCache = 0,
            EnableOSCache = 1,
            WriteThrough = 2
        };
        Q_ENUM_NS(DiskIOWriteMode)

        enum class MixedModeAlgorithm : int
        {
            // Scoped, so it does not clash with BTProtocol::TCP, which is 1.
            TCP = 0,
            Proportional = 1
        };
        Q_ENUM_NS(MixedModeAlgorithm)

        enum class SeedChokingAlgorithm : int
        {
            RoundRobin = 0,
            FastestUpload = 1,
            AntiLeech = 2
        };
        Q_ENUM_NS(SeedChokingAlgorithm)

        enum class ResumeDataStorageType
        {
            Legacy = 0,
            SQLite = 1
        };
        Q_ENUM_NS(ResumeDataStorageType)
    }

    using namespace SessionSettingsEnums;
}
