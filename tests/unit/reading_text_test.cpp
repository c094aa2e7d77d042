// The reading as the label shows it, and the formatting underneath.
#include <gtest/gtest.h>

#include "classlib/format.h"
#include "mainwindow/form1.h"

namespace {

// Checks the label's text for a reading, then the Format function's handling of matching and
// mismatched directives. The decimal separator comes from the global FormatSettings, which the
// first test changes for each row and puts back at the end.
TEST(ReadingText, FourBlanksThenTwoDecimalsInTheLocalesSeparator) {
  struct Case {
    double megahertz;
    const char* separator;
    const char* text;
  };
  const Case cases[] = {
      {733.456, ".", "    733.46"}, {733.0, ".", "    733.00"},
      {99.999, ".", "    100.00"},  // rounding carries into the integer part
      {733.456, ",", "    733,46"}, {2096.024, ",", "    2096,02"},
      {0.0, ".", "    0.00"},       {123456.789, ".", "    123456.79"},  // no digit grouping
  };
  const TFormatSettings saved = FormatSettings;
  for (const Case& c : cases) {
    FormatSettings.DecimalSeparator = c.separator;
    EXPECT_EQ(ReadingText(c.megahertz), c.text) << c.megahertz << " with '" << c.separator << "'";
  }
  // EXPECT_EQ lets the loop go on after a mismatch, so a failed row still reaches this line and
  // later tests don't inherit its separator.
  FormatSettings = saved;
}

TEST(Format, RejectsADirectiveThatDoesNotFitItsArgument) {
  EXPECT_EQ(Format("%d MHz, %s, %.3f%%", {std::int64_t{7}, std::string_view("x"), 1.5}), "7 MHz, x, 1.500%");
  EXPECT_THROW(Format("%f", {std::int64_t{7}}), EConvertError);
  // One argument for two directives: running out must throw too.
  EXPECT_THROW(Format("%f %f", {1.0}), EConvertError);
  EXPECT_THROW(Format("%q", {1.0}), EConvertError);
  EXPECT_THROW(Format("%", {}), EConvertError);
}

}  // namespace
