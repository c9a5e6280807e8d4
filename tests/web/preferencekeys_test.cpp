#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include "web/api/advancedkeys.h"
#include "web/api/behaviourkeys.h"
#include "web/api/connectionkeys.h"
#include "web/api/webuikeys.h"

using namespace Qt::Literals::StringLiterals;

// Only the keys' shape is looked at here: building them asks no owner
// anything, so no session or preferences are needed.
namespace
{
    PreferenceKeys allKeys()
    {
        return PreferenceKeyGroups::behaviourKeys(nullptr) + PreferenceKeyGroups::connectionKeys()
            + PreferenceKeyGroups::webUIKeys() + PreferenceKeyGroups::advancedKeys(nullptr);
    }

    QStringList appliedNames()
    {
        QStringList names;
        for (const PreferenceKey &key : allKeys())
        {
            if (key.apply && !key.name.isEmpty())
                names.append(key.name);
        }
        return names;
    }
}

TEST(PreferenceKeysTest, EveryGroupKnowsItsKeysOnce)
{
    const QList<qsizetype> readCounts {47, 72, 36, 66};
    const QList<PreferenceKeys> groups {PreferenceKeyGroups::behaviourKeys(nullptr), PreferenceKeyGroups::connectionKeys()
        , PreferenceKeyGroups::webUIKeys(), PreferenceKeyGroups::advancedKeys(nullptr)};

    QSet<QString> names;
    QStringList writeOnly;
    QStringList readOnly;
    for (qsizetype i = 0; i < groups.size(); ++i)
    {
        qsizetype readCount = 0;
        for (const PreferenceKey &key : groups[i])
        {
            // Unnamed steps (the proxy's working copy) are neither read nor sent.
            if (key.name.isEmpty())
            {
                EXPECT_FALSE(key.read);
                EXPECT_TRUE(key.appliedWhenAbsent);
                continue;
            }
            EXPECT_FALSE(names.contains(key.name)) << qPrintable(key.name);
            names.insert(key.name);
            if (key.read)
                ++readCount;
            else
                writeOnly.append(key.name);
            if (!key.apply)
                readOnly.append(key.name);
        }
        EXPECT_EQ(readCount, readCounts[i]) << "group " << i;
    }

    EXPECT_EQ(names.size(), 222);
    EXPECT_EQ(writeOnly, QStringList {u"web_ui_password"_s});
    // Limits applied inside their flags, the second half of a time, and what
    // the program itself fills in.
    EXPECT_EQ(readOnly, (QStringList {u"schedule_from_min"_s, u"schedule_to_min"_s, u"max_ratio"_s, u"max_seeding_time"_s
        , u"max_inactive_seeding_time"_s, u"add_trackers_url_list"_s, u"current_interface_name"_s}));
}

TEST(PreferenceKeysTest, KeysThatDependOnOthersComeAfterThem)
{
    const QStringList names = appliedNames();
    const auto before = [&names](const QString &first, const QString &second)
    {
        EXPECT_LT(names.indexOf(first), names.indexOf(second)) << qPrintable(first) << " before " << qPrintable(second);
    };

    before(u"status_bar_external_ip"_s, u"performance_warning"_s);
    before(u"random_port"_s, u"listen_port"_s);
    before(u"embedded_tracker_port"_s, u"enable_embedded_tracker"_s);
    before(u"embedded_tracker_port_forwarding"_s, u"enable_embedded_tracker"_s);
    // The groups follow each other; the last key ends the request.
    before(u"autorun_program"_s, u"random_port"_s);
    before(u"add_trackers_url"_s, u"web_ui_domain_list"_s);
    before(u"rss_smart_episode_filters"_s, u"resume_data_storage_type"_s);
    EXPECT_EQ(names.last(), u"dht_bootstrap_nodes"_s);
}
