#include <gtest/gtest.h>

#include "engine/OutsideText.h"
#include "engine/OutsideXmlShape.h"
#include "engine/support/HeadlessEngine.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zarpo::engine::testing
{
namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return outsidetext::parseXml (text.data(), text.size());
}

juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}
} // namespace

TEST (OutsideText, XmlIsRefusedOnlyWhenTheFrameworkCouldNotSurviveIt)
{
    struct Case { const char* name; std::string text; bool accepted; };
    const Case cases[] = {
        { "plain document", "<EDIT a=\"1\"><T/></EDIT>", true },
        { "declaration and instruction in the prolog", "<?xml version=\"1.0\"?>\n<?style x?><!-- c --><EDIT/>", true },
        { "byte-order mark", "\xef\xbb\xbf<EDIT/>", true },
        { "doctype", "<!DOCTYPE e><e/>", true },
        { "instruction inside a doctype", "<!DOCTYPE e [<?pi?>]><e/>", false },
        { "instruction inside a comment after the prolog", "<e><!-- <? --></e>", false },
        { "instruction inside CDATA", "<e><![CDATA[<?]]></e>", false },
        { "comment opener in an attribute hiding an instruction", "<e a=\"<!--\"><??></e>", false },
        { "instruction inside the root: loops for ever", "<e><??>r", false },
        { "instruction after the root", "<e/><?x?>", false },
        { "instruction inside a child", "<e><c><?x y?></c></e>", false },
        { "stray lead byte at the end", "<e a=\"\xfb\"/>", false },
        { "lone continuation byte", "<e>\x80</e>", false },
        { "cut two-byte sequence", "<e>\xc3</e>", false },
        { "two-byte sequence", "<e a=\"\xc3\xa9\"/>", true },
        { "not XML", "hello", false },
        { "character references", "<e a=\"&#65;&#x42;\">&#x1F600;</e>", true },
        { "character reference cut by the end: read past it", "<e><c>&#xEEE1", false },
        { "character reference without digits", "<e>&#;</e>", false },
        { "character reference not closed", "<e>&#6 </e>", false },
        { "named entities", "<e a=\"&amp;&lt;&quot;\">&gt;</e>", true },
        { "ampersand before markup: parsed again as an entity and read past its end",
          "<e a=\"&<e id=\"1\"><f>&#xf;</f>\"/>", false },
        { "entity name without its semicolon", "<e>&amp x</e>", false },
        { "bare ampersand", "<e>a & b</e>", false },
        { "a bare ampersand even inside a comment or CDATA", "<e><!-- a & b --><![CDATA[x && y]]></e>", false },
        { "a CDATA opener inside an attribute hiding a cut reference", "<e a=\"<![CDATA[\"><f>&#xf", false },
        { "an entity declared as markup with a cut reference", "<!DOCTYPE e [<!ENTITY x \"<f>&#xf\">]><e>&x;</e>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.text) != nullptr, c.accepted);
    }

    juce::String reason;
    const std::string hang = "<e><??>r";
    EXPECT_EQ (outsidetext::parseXml (hang.data(), hang.size(), &reason), nullptr);
    EXPECT_TRUE (reason.contains ("processing instruction"));
}

TEST (OutsideText, TextBecomesAStringOnlyAsValidUtf8)
{
    EXPECT_FALSE (outsidetext::stringFromUtf8 ("c4 \xfb", 4).has_value());
    EXPECT_EQ (outsidetext::stringFromUtf8 ("c4 e4", 5).value_or ("none"), "c4 e4");
    EXPECT_EQ (outsidetext::stringFromUtf8 ("\xef\xbb\xbfok", 5).value_or ("none"), "ok");

    struct Case { const char* name; std::string bytes; const char* expected; };
    const Case replaced[] = {
        { "stray lead byte at the end", "ab\xfb", "ab\xef\xbf\xbd" },
        { "lone continuation", "\x80x", "\xef\xbf\xbdx" },
        { "valid two-byte sequence kept", "\xc3\xa9", "\xc3\xa9" },
        { "cut three-byte sequence", "\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd" },
    };
    for (const auto& c : replaced)
    {
        SCOPED_TRACE (c.name);
        const auto text = outsidetext::stringFromUtf8Replacing (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (std::string (text.toRawUTF8()), std::string (c.expected));
        EXPECT_TRUE (outsidetext::isValidString (text));
    }
}

TEST (OutsideText, NumbersFromFilesAreFiniteOrTheReadersDefault)
{
    struct Case { const char* name; juce::var value; double expected; };
    const Case cases[] = {
        { "decimal text", "0.25", 0.25 },
        { "blanks around", " -3 ", -3.0 },
        { "exponent", "2.5e2", 250.0 },
        { "huge exponent", "1e9999999999", 7.0 },
        { "huge negative exponent", "-1e9999999999", 7.0 },
        { "exponent that underflows", "1e-9999999999", 0.0 },
        { "nan text", "nan", 7.0 },
        { "inf text", "inf", 7.0 },
        { "trailing letters", "1.5x", 7.0 },
        { "empty", "", 7.0 },
        { "no digits", "e5", 7.0 },
        { "stored double", 0.5, 0.5 },
        { "stored int", 3, 3.0 },
        { "stored infinity", std::numeric_limits<double>::infinity(), 7.0 },
        { "nothing stored", juce::var(), 7.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (outsidetext::readFiniteNumber (c.value, 7.0), c.expected);
    }

    juce::ValueTree tree ("T");
    tree.setProperty ("volume", "1e9999999999", nullptr);
    EXPECT_EQ (outsidetext::readFiniteNumber (tree, "volume", 0.75), 0.75);
    EXPECT_EQ (outsidetext::readFiniteNumber (tree, "missing", 0.75), 0.75);
}

TEST (OutsideText, AnEditFileWithHugeExponentsLoadsTheirParametersDefaults)
{
    HeadlessEngine h;
    auto& lead = h.track ({}, "Lead");
    lead.getVolumePlugin()->setVolumeDb (-9.0f);
    lead.getVolumePlugin()->setPan (0.5f);
    h.edit->tempoSequence.getTempo (0)->setBpm (97.0);
    const auto file = h.edit->getFile();
    ASSERT_TRUE (h.edit->saveToFile (file));

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto tree = juce::ValueTree::fromXml (*xml);
    auto volumeTree = tree.getChildWithProperty ("name", "Lead").getChildWithProperty ("type", "volume");
    ASSERT_TRUE (volumeTree.isValid());
    volumeTree.setProperty ("volume", "1e9999999999", nullptr);
    volumeTree.setProperty ("pan", "-1e9999999999", nullptr);
    tree.getChildWithName ("TEMPOSEQUENCE").getChildWithName ("TEMPO").setProperty ("bpm", "1e9999999999", nullptr);
    ASSERT_TRUE (file.replaceWithText (tree.toXmlString()));

    auto loaded = Edit::loadFromFile (*h.engine, file, {});
    ASSERT_NE (loaded, nullptr);
    auto* volume = loaded->findAudioTrackNamed ("Lead")->getVolumePlugin();
    EXPECT_NEAR (volume->getVolumeDb(), 0.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (volume->getPan(), 0.0f);
    EXPECT_EQ (loaded->tempoSequence.getTempo (0)->getBpm(), 120.0);
}

TEST (OutsideText, AnEditFileTheFrameworkWouldHangOnIsRefusedAndLeftAsItWas)
{
    HeadlessEngine h;
    h.track ({}, "Lead");
    const auto file = h.edit->getFile();
    ASSERT_TRUE (h.edit->saveToFile (file));

    struct Case { const char* name; const char* inserted; };
    const Case cases[] = {
        { "processing instruction inside the edit", "<??>r" },
        { "stray lead byte", "\xfb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto text = fileText (file);
        // The damage goes right after the first tag, inside the document.
        const auto damaged = text.upToFirstOccurrenceOf (">", true, false);
        juce::MemoryBlock bytes;
        bytes.append (damaged.toRawUTF8(), damaged.getNumBytesAsUTF8());
        bytes.append (c.inserted, std::strlen (c.inserted));
        const auto rest = text.fromFirstOccurrenceOf (">", false, false);
        bytes.append (rest.toRawUTF8(), rest.getNumBytesAsUTF8());
        const auto damagedFile = file.getSiblingFile ("damaged.zarpoedit");
        ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto warningsBefore = h.countLog (EngineLogLevel::warn);
        EXPECT_EQ (Edit::loadFromFile (*h.engine, damagedFile, {}), nullptr);
        EXPECT_EQ (h.countLog (EngineLogLevel::warn), warningsBefore + 1);
        juce::MemoryBlock after;
        damagedFile.loadFileAsData (after);
        EXPECT_EQ (after, bytes);
    }
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
TEST (OutsideText, ADamagedSettingsFileIsKeptAsideAndTheEngineStartsFromDefaults)
{
    zarpo::testing::TempHome home;
    const auto folder = home.getAppDataFolder();
    folder.createDirectory();
    const auto settings = folder.getChildFile ("Settings.xml");
    ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES><??>r"));

    PropertyStorage storage ("Zarpo");
    EXPECT_EQ (storage.getPropertiesFile().getAllProperties().size(), 0);
    EXPECT_EQ (folder.getChildFile ("Settings.xml.damaged").loadFileAsString(), "<PROPERTIES><??>r");
}
TEST (OutsideText, NestingIsCountedAsTheParserReadsItAndRefusedPastTheLimit)
{
    auto nested = [] (int depth, const std::string& open, const std::string& close)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    const auto limit = outsidetext::maxNestingDepth;
    struct Case { const char* name; std::string text; bool accepted; };
    const Case cases[] = {
        { "at the limit", nested (limit, "<a>", "</a>"), true },
        { "one past the limit", nested (limit + 1, "<a>", "</a>"), false },
        { "100,000 deep", nested (100000, "<a>", "</a>"), false },
        { "at the limit, with attributes and blanks", nested (limit, "<a x=\"1\"\r\n   y='2' >", "</a >"), true },
        { "self-closing tags do not nest", "<r>" + nested (limit * 4, "<a/>", "") + "</r>", true },
        { "a '/>' in a quoted value closes nothing", nested (limit + 1, "<a v=\"/>\" w='/>'>", "</a>"), false },
        { "a '/>' or '</' in a comment closes nothing", nested (limit + 1, "<a><!-- /> </a> -->", "</a>"), false },
        { "a '</' in CDATA closes nothing", nested (limit + 1, "<a><![CDATA[</a>]]>", "</a>"), false },
        { "tags in comments and CDATA open nothing",
          "<r>" + nested (limit * 2, "<!-- <a> --><![CDATA[<a>]]>", "") + "</r>", true },
        { "a '>' in a quoted value ends no tag", nested (limit, "<a v=\"&gt;x>\">", "</a>"), true },
        { "a quote outside a value", "<e \"<a><a>\"/>", false },
        { "an attribute without a quoted value", "<e a=1><f/></e>", false },
        { "a tag name that is not ASCII", "<e><\xc3\xa9/></e>", false },
        { "a root that is never closed", "<e><f/>", false },
        { "text after the closed root is not read", "<e/>trailing <a><a>", true },
        { "a doctype with brackets", "<!DOCTYPE e [<!ELEMENT e ANY>]><e/>", true },
        { "a doctype never closed", "<!DOCTYPE e [<!ELEMENT e ANY>", false },
        { "a comment never closed", "<e><!-- ", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.text) != nullptr, c.accepted);
    }

    juce::String reason;
    const auto deep = nested (30000, "<a>", "</a>");
    EXPECT_EQ (outsidetext::parseXml (deep.data(), deep.size(), &reason), nullptr);
    EXPECT_TRUE (reason.contains ("deeper than 128")) << reason;
}

TEST (OutsideText, ABase64BlockIsReadOnlyWhenItsSizeFitsTheCharactersThatFollow)
{
    juce::MemoryBlock written;
    for (int size : { 0, 1, 2, 3, 4, 5, 300 })
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock original;
        for (int i = 0; i < size; ++i)
            original.append (&i, 1);
        juce::MemoryBlock read;
        ASSERT_TRUE (outsidetext::readBase64Block (original.toBase64Encoding(), read));
        // Compared as text: comparing two empty blocks hands memcmp a null pointer.
        EXPECT_EQ (read.toBase64Encoding(), original.toBase64Encoding());
    }

    const char* refused[] = {
        "-1.AAAA", "-1.x", "2000000000.AAAA", "4294967296.AAAA", "99999999999999999999.A",
        "4.AAAA", "3.AAAAA", "3.AAA", " 3.AAAA", "+3.AAAA", "3 .AAAA", "3.AA A", "3.AA*A", "3.AA\xc3\xa9",
        ".AAAA", "3", "", "AAAA",
    };
    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        juce::MemoryBlock read ("left over", 9);
        EXPECT_FALSE (outsidetext::readBase64Block (juce::String::fromUTF8 (text), read));
        EXPECT_EQ (read.getSize(), 0u);
    }
}

TEST (OutsideText, TheClipboardsWholeDocumentIsRefusedWhenCutShort)
{
    EXPECT_NE (outsidetext::parseWholeXml ("<e><f a=\"1\"/></e>\n"), nullptr);
    for (const char* text : { "<e><f a=\"1\"/>", "<e><f a=\"1\"/></e> trailing", "", "<e><??>r" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (outsidetext::parseWholeXml (text), nullptr);
    }
}
TEST (OutsideText, TheNestingWalkNeverPassesWhatTheParserReadsDeeperOrWithAnError)
{
    // Random texts of XML pieces: whatever the walk lets through, the framework's parser reads
    // without an error and no deeper than the walk's limit. Instructions and references are left
    // out: the checks before the walk refuse them, and the parser can hang on them.
    const char* pieces[] = { "<a>", "</a>", "<a/>", "<b c=\"", "\"", "'", ">", "/>", "<!--", "-->", "<![CDATA[",
                             "]]>", "<!DOCTYPE e [", "]>", "<", " ", "\r\n", "x", "=", "</", "\xc3\xa9", "<a x='1'>",
                             "<a\ty=\"/>\">", "<!", "-", "[", "]" };
    constexpr int limit = 3;
    auto depthOf = [] (const juce::XmlElement& e, auto& self) -> int
    {
        int deepest = 0;
        for (const auto* child : e.getChildIterator())
            deepest = std::max (deepest, self (*child, self));
        return e.isTextElement() ? 0 : deepest + 1;
    };
    juce::Random random (74);
    int passed = 0;
    for (int trial = 0; trial < 200000; ++trial)
    {
        std::string text;
        const int count = 1 + random.nextInt (24);
        for (int i = 0; i < count; ++i)
            text += pieces[random.nextInt ((int) std::size (pieces))];
        if (outsidetext::walkXml (text.data(), text.size(), limit) != outsidetext::XmlShape::plain)
            continue;
        ++passed;
        juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int) text.size()));
        const auto element = document.getDocumentElement();
        ASSERT_NE (element, nullptr) << text;
        ASSERT_LE (depthOf (*element, depthOf), limit) << text;
    }
    EXPECT_GT (passed, 1000);
}
} // namespace zarpo::engine::testing
