// zamto_conf_trim_space, the trim both the library and zamto-conf apply to every line.
#include <gtest/gtest.h>

#include <string>

#include "conf_rules.h"

namespace {

using zamto::conf::zamto_conf_trim_space;

TEST(ConfTrim, EmptyOrBlankTextGivesNullAndStaysAsItIs) {
  // The last string holds all six characters that isspace accepts in the C locale.
  for (const std::string &blank : {std::string(""), std::string("   "), std::string(" \t\r\n\v\f")}) {
    std::string text = blank;
    EXPECT_EQ(zamto_conf_trim_space(text.data()), nullptr);
    EXPECT_EQ(text, blank);
  }
}

TEST(ConfTrim, CutsTrailingSpaceInPlaceAndSkipsLeadingSpace) {
  // A writable array is needed because the trim ends the text in place. The result points into
  // this same buffer, so the leading spaces remain before it.
  char text[] = "  ab  ";
  EXPECT_EQ(zamto_conf_trim_space(text), text + 2);
  EXPECT_STREQ(text, "  ab");
}

TEST(ConfTrim, TextWithoutSpaceIsReturnedUnchanged) {
  char text[] = "ab";
  EXPECT_EQ(zamto_conf_trim_space(text), text);
  EXPECT_STREQ(text, "ab");
}

TEST(ConfTrim, KeepsInnerSpaceAndTreatsHighBytesAsText) {
  // Where char is signed, \xe9 is negative, a value isspace must not be given directly.
  char text[] = "\ta b\xe9\r\n";
  char *start = zamto_conf_trim_space(text);
  EXPECT_STREQ(start, "a b\xe9");
}

}  // namespace
