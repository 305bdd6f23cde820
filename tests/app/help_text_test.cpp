// The help text's layout: the lines scripts match on.
#include <gtest/gtest.h>

#include "app/help_text.h"

namespace {

TEST(HelpText, EveryLineEndsWithLineFeedAndNoBlankLineFollows)
{
    const std::string& text = GetHelpText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // With no "\n\n" anywhere and a newline as the last character, no line is blank, including at
    // the end.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // Since every line ends in a line feed, 44 line feeds means exactly 44 lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 44);
}

TEST(HelpText, KeepsItsSpellingAndTabs)
{
    const std::string& text = GetHelpText();
    // rfind starting at position 0 can only match at the start, so this checks that the text
    // begins with the greeting line.
    EXPECT_EQ(text.rfind("Welcome to the Korvel Util Tool!\n", 0), 0u);
    EXPECT_NE(text.find("\n" + std::string(58, '-') + "\n"), std::string::npos);
    // The spelling is matched exactly as it stands in the text.
    EXPECT_NE(text.find("[-a] <CatgoryList>  - List"), std::string::npos);
    EXPECT_NE(text.find("\n\t<-iPATH>   Additional include path.\n"), std::string::npos);
    EXPECT_NE(text.find("\n\tFf - The asset is faulty.\n"), std::string::npos);
}

}  // namespace
