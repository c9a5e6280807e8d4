/*
 * Checks how Capabilities::parse() turns an XML text into a list of engines or an error. The first
 * test follows one document through to its engines in document order; the second covers texts that
 * are refused and a document that is valid but holds no engine.
 */
#include <gtest/gtest.h>

#include "search/capabilities.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;

TEST(Capabilities, ReadsEachEngineElementInOrder)
{
    const auto parsed = Capabilities::parse(uR"(<capabilities>
  <demo>
    <name>Demo &amp; Co</name>
    <url>http://demo.example</url>
    <categories>movies  music</categories>
  </demo>
  <!-- a comment -->
  text between
  <bare/>
  <nested><info><name>Inner</name><url>u</url></info></nested>
</capabilities>)"_s);
    ASSERT_TRUE(parsed.has_value());
    // Only demo, bare and nested count: the XML comment and the loose text between them make no
    // engine.
    ASSERT_EQ(parsed->engines.size(), 3);

    const Capabilities::Engine &demo = parsed->engines[0];
    // The name is the tag of the engine's element, while the text of its name child becomes
    // fullName.
    EXPECT_EQ(demo.name, u"demo"_s);
    EXPECT_EQ(demo.fullName, u"Demo & Co"_s);
    EXPECT_EQ(demo.url, u"http://demo.example"_s);
    // Two blanks separate the words, yet no empty category appears between them.
    EXPECT_EQ(demo.categories, QStringList({u"movies"_s, u"music"_s}));

    EXPECT_EQ(parsed->engines[1].name, u"bare"_s);
    EXPECT_TRUE(parsed->engines[1].fullName.isEmpty());
    EXPECT_TRUE(parsed->engines[1].categories.isEmpty());

    // The first of that name anywhere below the engine's element
    EXPECT_EQ(parsed->engines[2].fullName, u"Inner"_s);
    EXPECT_EQ(parsed->engines[2].url, u"u"_s);
}

TEST(Capabilities, RefusesWhatIsNoCapabilitiesDocument)
{
    EXPECT_EQ(Capabilities::parse(u""_s).error(), Capabilities::Error::NotWellFormed);
    EXPECT_EQ(Capabilities::parse(u"<capabilities><demo></capabilities>"_s).error(), Capabilities::Error::NotWellFormed);
    EXPECT_EQ(Capabilities::parse(u"Traceback (most recent call last):"_s).error(), Capabilities::Error::NotWellFormed);
    // This one is well-formed XML, so it is the tag of the root that gets it refused.
    EXPECT_EQ(Capabilities::parse(u"<engines><demo/></engines>"_s).error(), Capabilities::Error::WrongDocumentElement);

    const auto empty = Capabilities::parse(u"<capabilities>\n</capabilities>\n"_s);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->engines.isEmpty());
}
