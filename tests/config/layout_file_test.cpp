// Value encoding shared by every package file, the comment line kinds, and the function table.
#include "config/actions_file.h"
#include "config/osc_video_files.h"
#include "config/patch_files.h"
#include "files_fixture.h"
#include "platform/text.h"

namespace zm::test {
namespace {

// Each encoder's text goes into one list, and each reader takes its value back by index; index 3
// holds "false", so it reads back as false.
TEST(ValueEncoding, IntegersBoolsAndTextRoundTripThroughAValueList) {
  const ValueList written = {intToCFStr(3), longToCFStr(-1), boolToCFStr(1), boolToCFStr(0)};
  EXPECT_EQ(written, (ValueList{"3", "-1", "true", "false"}));
  EXPECT_EQ(arrayValueToInt(written, 0), 3);
  EXPECT_EQ(arrayValueToLong(written, 1), -1);
  EXPECT_TRUE(arrayValueToBool(written, 2));
  EXPECT_FALSE(arrayValueToBool(written, 3));
}

// The cases follow this rule: leading spaces are skipped, and one sign is taken. Digits are read
// until the first non-digit, so "12abc" gives 12. "- 3" gives 0, because a space after the sign
// ends the number. Values past the int range stop at 2147483647 or -2147483648.
TEST(ValueEncoding, IntegerTextsAreReadLikeTheDocumentReadsThem) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"42", 42},
      {"  -7", -7},
      {"+5", 5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"- 3", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
      {"2147483648", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(arrayValueToInt({c.text}, 0), c.value) << c.text;
  // An index beyond the list gives 0, not a failure.
  EXPECT_EQ(arrayValueToInt({"1"}, 5), 0) << "beyond the list";
}

// Case is ignored, but nothing else is: a trailing space, "1" or "yes" all read as false.
TEST(ValueEncoding, BoolsAreTrueOnlyForTheWordTrueInAnyCase) {
  for (const char* t : {"true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(arrayValueToBool({t}, 0)) << t;
  for (const char* t : {"false", "1", "yes", "true ", "", "truee"})
    EXPECT_FALSE(arrayValueToBool({t}, 0)) << t;
}

// The fraction is multiplied by the factor and cut toward zero, not rounded. For example, 0.5 ×
// 127 = 63.5 gives "63", and -63.5 gives "-63", not "-64". A product too large for an int gives
// 2147483647, and NaN gives "0".
TEST(ValueEncoding, FractionsAreTruncatedTowardZeroAtTheirFactor) {
  EXPECT_EQ(fractionToCFStr(0.5f, 127), "63");
  // Reading "63" back and dividing by 127 gives the value the fraction holds after one save and
  // reopen.
  EXPECT_FLOAT_EQ(static_cast<float>(arrayValueToInt({"63"}, 0)) / 127.0f, 63.0f / 127.0f);
  EXPECT_EQ(fractionToCFStr(-0.5f, 127), "-63");
  EXPECT_EQ(fractionToCFStr(0.85f, 100), "85");
  EXPECT_EQ(fractionToCFStr(0.5f, 65536), "32768");
  EXPECT_EQ(fractionToCFStr(1e30f, 65536), "2147483647");
  EXPECT_EQ(fractionToCFStr(std::numeric_limits<float>::quiet_NaN(), 100), "0");
}

TEST(ValueEncoding, AValueReadBackIsSavedAgainUnchanged) {
  // Every stored step of 1/100 and 1/127, read as a float and written again, comes back as the
  // same integer, however many cycles it goes through.
  for (const double factor : {100.0, 127.0}) {
    // From -300 to 13000 every step is tried at both factors, negatives included.
    for (int n = -300; n <= 13000; ++n) {
      float value = static_cast<float>(n) / static_cast<float>(factor);
      for (int cycle = 0; cycle < 3; ++cycle) {
        const std::string written = fractionToCFStr(value, factor);
        ASSERT_EQ(written, std::to_string(n)) << "factor " << factor << ", cycle " << cycle;
        // The next cycle starts from the value read back. If any cycle lost a step, for example by
        // cutting n/127 × 127 to n - 1, the ASSERT would catch it.
        value = static_cast<float>(arrayValueToInt({written}, 0)) / static_cast<float>(factor);
      }
    }
  }
  // A quotient made in float must still come back as its own step.
  EXPECT_EQ(fractionToCFStr(64.0f / 127.0f, 127), "64");
  EXPECT_EQ(fractionToCFStr(0.01f, 100), "1");
  // Values between two steps are still cut toward zero.
  EXPECT_EQ(fractionToCFStr(0.999f / 127.0f + 10.0f / 127.0f, 127), "10");
}

// Tab, newline, carriage return and 0x7f are kept. Other control bytes and NUL are dropped. Each
// invalid byte, or a sequence cut short, becomes one U+FFFD, so "\xff\xfe" gives two. U+FFFE and
// U+FFFF are removed.
TEST(TextForXml, ControlCharactersAndInvalidBytesAreMadeWellFormed) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Plain é ✓", "Plain é ✓"},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {std::string("a\x01" "b\x1f\x7f") + "c", "ab\x7f" "c"},
      {std::string("nul\0x", 5), "nulx"},
      {"bad \xff\xfe byte", "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF!", "!"},  // U+FFFE and U+FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(XmlSafeText(c.in), c.out) << c.in;
}

TEST(ValueEncoding, TextIntoAFieldKeepsAtMostItsSizeMinusOneAtACharacterBoundary) {
  // A field of 8 bytes takes at most 7 bytes of text plus its terminator.
  char field[8];
  arrayValueToField({"Grüße"}, 0, field, sizeof field);
  EXPECT_STREQ(field, "Grüße");  // 7 bytes
  arrayValueToField({"Grüßen!"}, 0, field, sizeof field);
  EXPECT_STREQ(field, "Grüße");  // "n" would make 8
  arrayValueToField({"aaaaaaß"}, 0, field, sizeof field);
  EXPECT_STREQ(field, "aaaaaa");  // the two-byte character does not fit whole
}

TEST(CommentLines, LineKindsHaveTheirWidths) {
  EXPECT_EQ(CommentBanner(5), "*****");
  EXPECT_EQ(CommentSeparator(9), " _ _ _ _ ");
  EXPECT_EQ(CommentBlank(3), "   ");
  EXPECT_EQ(CommentIndexHeading(12), "  INDEX :   ");
  // The key is padded to three characters before its colon, so " a1 :" lines up with " b10:". The
  // name is padded to 21 characters, and the type in parentheses to 9.
  EXPECT_EQ(CommentIndexLine("b10", "actBehaDeltaTime", "int", 21, 9),
            " b10:  actBehaDeltaTime     (int)    ");
  EXPECT_EQ(CommentIndexLine("a1", "actName", "string", 21, 9), " a1 :  actName              (string) ");
}

// With no table bound, readers hand back the defaults they were given: the list {"a", "b"} and 7.
TEST_F(ConfigFilesTest, UnboundFunctionsMakeReadersUseDefaultsAndWritersFail) {
  SetNodesmithFunctions(nullptr);
  EXPECT_FALSE(NodesmithBound());
  EXPECT_FALSE(XmlInitTree("Actions"));
  EXPECT_EQ(XmlNextValues("General", ".//Actions/", {"a", "b"}), (ValueList{"a", "b"}));
  EXPECT_EQ(XmlNextSibInt("n", ".//Actions/", 7), 7);
  NodesmithFunctions partial = StaticNodesmithFunctions();
  partial.GetXMLDoc = nullptr;
  SetNodesmithFunctions(&partial);
  EXPECT_FALSE(NodesmithBound()) << "a table missing a required entry is not bound";
}

TEST_F(ConfigFilesTest, EveryWriterFailsAtOnceWhenTheFunctionsAreNotBound) {
  CreateAction(nullptr, 1);
  gMaxPatches[0] = 0;
  // The package is set up while the table is still bound, so each writer's failure below comes
  // from the unbinding alone.
  ASSERT_TRUE(InitXMLConfigPackage());
  SetNodesmithFunctions(nullptr);
  EXPECT_FALSE(WriteActionsXMLDoc());
  EXPECT_FALSE(WritePatchesXMLDoc());
  EXPECT_FALSE(WriteOSCMessagesXMLDoc());
  EXPECT_FALSE(WriteVideoChannelsXMLDoc());
  // No file was added to the package by any writer.
  EXPECT_TRUE(_configDirWrap->files.empty());
}

TEST_F(ConfigFilesTest, ValueListsCrossTheTableIntactAndShortOnesAreCompleted) {
  ASSERT_TRUE(Save([] {
    if (!XmlInitTree("Variables")) return false;
    XmlValuesChild("Variable1", {"3", "-1", "true", "Grüße"});
    XmlValuesChild("Variable2", {"x"});
    const bool ok = XmlCreateFile("zalMVariables.xml");
    XmlRelease();
    return ok;
  }));
  ASSERT_TRUE(Open());
  ASSERT_TRUE(XmlGetDoc("zalMVariables.xml"));
  // The text "Grüße" crosses the table and comes back byte for byte.
  const ValueList first = XmlNextValues("Variable1", ".//Variables/", {"0", "0", "false", ""});
  EXPECT_EQ(first, (ValueList{"3", "-1", "true", "Grüße"}));
  const ValueList second = XmlNextSibValues("Variable2", ".//Variables/", {"d0", "d1"});
  // Only one value was stored, so the second is filled from the defaults, and a warning is
  // reported.
  EXPECT_EQ(second, (ValueList{"x", "d1"}));
  const ValueList missing = XmlNextSibValues("Variable3", ".//Variables/", {"d0"});
  // A missing element gives back the whole default list, with a "could not be found" report.
  EXPECT_EQ(missing, (ValueList{"d0"}));
  XmlRelease();
  EXPECT_TRUE(ReportHas("Warning:XML Node .//Variables/Variable2 does not have 2 entries!"));
  EXPECT_TRUE(ReportHas("XML Node .//Variables/Variable3 could not be found."));
}

TEST_F(ConfigFilesTest, AnUnknownElementBetweenKnownOnesIsSteppedOverWithoutAWarning) {
  // The element text "a | 5" holds two values, so " | " separates them. "Extra" sits between two
  // known elements.
  PutFile("zalMVariables.xml",
          "<?xml version=\"1.0\"?><Variables><COMMENT/><gMaxVariables>1</gMaxVariables>"
          "<Extra>1</Extra><Variable1>a | 5</Variable1></Variables>");
  ASSERT_TRUE(Open());
  ASSERT_TRUE(XmlGetDoc("zalMVariables.xml"));
  XmlNext("COMMENT", ".//Variables/");
  EXPECT_EQ(XmlNextSibInt("gMaxVariables", ".//Variables/", 0), 1);
  EXPECT_EQ(XmlNextSibValues("Variable1", ".//Variables/", {"", "0"}), (ValueList{"a", "5"}));
  XmlRelease();
  // Stepping over the unknown element adds nothing to the report.
  EXPECT_TRUE(ReportTexts().empty());
}

TEST_F(ConfigFilesTest, AValueProblemIsAWarningUnderItsFileInTheReport) {
  PutFile("zalMVariables.xml", "<?xml version=\"1.0\"?><Variables/>");
  ASSERT_TRUE(Open());
  ASSERT_TRUE(XmlGetDoc("zalMVariables.xml"));
  // 12 lies outside 0 to 9, so 0 comes back, with the three-line report checked below.
  EXPECT_EQ(CheckedValue(12, 0, 9, 0, ".//Variables/gMaxVariables", "gMaxVariables"), 0);
  // 5 is in range and comes back unchanged. It adds no report line, which the count of three
  // confirms.
  EXPECT_EQ(CheckedValue(5, 0, 9, 0, ".//Variables/gMaxVariables", "gMaxVariables"), 5);
  XmlRelease();
  const std::vector<std::string> texts = ReportTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "In file " + package + "/zalMVariables.xml: ");
  EXPECT_EQ(texts[1], "Warning:XML Node .//Variables/gMaxVariables gMaxVariables 12 is out of range");
  EXPECT_EQ(texts[2], "-> The value is set to default");
}

}  // namespace
}  // namespace zm::test
