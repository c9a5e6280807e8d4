#include <algorithm>

#include <QVariant>

#include <gtest/gtest.h>

#include "settings/cachedsettingvalue.h"
#include "settings/settingdecl.h"
#include "settings/settingsstorage.h"
#include "settings/settingvalue.h"
#include "support/printers.h"
#include "support/tempprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class SettingDeclTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            profile.startStore();
        }

        SettingsStorage *store() const
        {
            return SettingsStorage::instance();
        }

        TempProfile profile;
    };

    int atLeastOne(const int &value)
    {
        return std::max(1, value);
    }

    const SettingDecl<int> Threads {u"Test/Threads"_s, 4, atLeastOne};
}

TEST_F(SettingDeclTest, UncachedValueReadsTheDeclaredDefaultAndCorrection)
{
    const SettingValue<int> threads {Threads};
    EXPECT_EQ(threads.get(), 4);

    EXPECT_FALSE(threads.update(4)) << "the default counts as current";
    EXPECT_FALSE(store()->hasKey(u"Test/Threads"_s));

    store()->storeValue(u"Test/Threads"_s, -3);
    EXPECT_EQ(threads.get(), 1) << "a stored value out of range is corrected";

    EXPECT_TRUE(threads.update(8));
    EXPECT_EQ(store()->loadValueImpl(u"Test/Threads"_s), QVariant(8));
    EXPECT_FALSE(threads.update(8));
}

TEST_F(SettingDeclTest, CachedValueRunsItsChangeActionOnRealChangesOnly)
{
    store()->storeValue(u"Test/Threads"_s, 0);
    int changes = 0;
    CachedSettingValue<int> threads {Threads, [&changes] { ++changes; }};
    EXPECT_EQ(threads.get(), 1) << "corrected once when read";
    EXPECT_EQ(threads.keyName(), u"Test/Threads"_s);

    EXPECT_FALSE(threads.update(1));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(store()->loadValueImpl(u"Test/Threads"_s), QVariant(0)) << "an unchanged value is not written";

    EXPECT_FALSE(threads.update(threads.adjusted(-5))) << "-5 corrects to the cached 1";
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(threads.update(6));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(threads.get(), 6);
    EXPECT_EQ(store()->loadValueImpl(u"Test/Threads"_s), QVariant(6));

    threads.setValue(7);
    EXPECT_EQ(changes, 1) << "a plain write sets nothing off";
    EXPECT_EQ(threads.get(), 7);

    // A declaration written in place, as a member would be.
    CachedSettingValue<int> inPlace {{u"Test/InPlace"_s, 30}, [&changes] { ++changes; }};
    EXPECT_EQ(inPlace.get(), 30);
}
