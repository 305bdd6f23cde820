// Numbers read as the "C" locale reads them while the thread runs under a comma-decimal locale.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <string>

#include "zel/c_locale_number.h"

namespace {

// The first installed locale of these whose decimal separator is a comma;
// (locale_t)0 when none is.
locale_t CommaDecimalLocale(std::string& tried)
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR", "nl_NL.UTF-8", "ru_RU.UTF-8",
                             "es_ES.UTF-8", "it_IT.UTF-8"}) {
        tried += tried.empty() ? name : std::string(", ") + name;
        const locale_t made = newlocale(LC_ALL_MASK, name, locale_t(0));
        if (made == locale_t(0))
            continue;
        const locale_t previous = uselocale(made);
        const bool comma = localeconv()->decimal_point[0] == ',';
        uselocale(previous);
        if (comma)
            return made;
        freelocale(made);
    }
    return locale_t(0);
}

// Runs the test body under the locale on this thread only, so that no other
// test of the program sees it.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tried;
        locale_ = CommaDecimalLocale(tried);
        if (locale_ == locale_t(0))
            GTEST_SKIP() << "no comma-decimal locale is installed (tried " << tried
                         << "; `locale -a` lists those there are); make one as root with "
                         << "`localedef -i de_DE -f UTF-8 de_DE.UTF-8` (the locales package holds its sources)";
        previous_ = uselocale(locale_);
    }
    void TearDown() override
    {
        if (locale_ == locale_t(0))
            return;
        uselocale(previous_);
        freelocale(locale_);
    }

    locale_t locale_ = locale_t(0);
    locale_t previous_ = locale_t(0);
};

TEST_F(CommaLocale, APointIsTheDecimalPointAndACommaEndsTheNumber)
{
    // The locale is in force: the process's own reading stops at the point.
    ASSERT_EQ(strtod("1.5", nullptr), 1.0);
    const struct {
        const char* text;
        double number;
        size_t used;
    } cases[] = {
        {"1.5", 1.5, 3},
        {"-0.25e1 m", -2.5, 7},
        {"2,5", 2.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t used = 99;
        EXPECT_EQ(Zel::ReadCNumber(c.text, &used), c.number);
        EXPECT_EQ(used, c.used);
    }
}

}  // namespace
