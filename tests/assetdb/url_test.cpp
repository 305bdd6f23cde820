// URL: parsing into fields and formatting back, as a table of cases.
#include <gtest/gtest.h>

#include <string>

#include "assetdb/url.h"

namespace {

struct ParseCase {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* query;
    const char* formatted;
};

const ParseCase ParseCases[] = {
    {"https://content.example.invalid:8443/search/page.php?a=1&b=2", "https", "", "", "content.example.invalid", 8443,
     "/search/page.php", "?a=1&b=2", "https://content.example.invalid:8443/search/page.php?a=1&b=2"},
    // The port ends at the first character that is not a digit.
    {"http://host:80x/p", "http", "", "", "host", 80, "x/p", "", "http://host:80x/p"},
    // No scheme, user information with a password.
    {"fred:secret@host.invalid/dir/file", "", "fred", "secret", "host.invalid", 0, "/dir/file", "",
     "http://fred:secret@host.invalid/dir/file"},
    {"ftp://anna@files.invalid/x", "ftp", "anna", "", "files.invalid", 0, "/x", "", "ftp://anna@files.invalid/x"},
    // The only "@" comes after the path's first "/": no user information.
    {"http://host:81/mail@box", "http", "", "", "host", 81, "/mail@box", "", "http://host:81/mail@box"},
    // Without a path the query stays in the host.
    {"http://host?x=1", "http", "", "", "host?x=1", 0, "", "", "http://host?x=1"},
    {"", "", "", "", "", 0, "", "", "http://"},
    {"host", "", "", "", "host", 0, "", "", "http://host"},
    // An absurd port saturates instead of overflowing.
    {"http://h:99999999999999999999/", "http", "", "", "h", 2147483647, "/", "", "http://h:2147483647/"},
};

TEST(URL, ParseAndFormatTable)
{
    for (const ParseCase& c : ParseCases) {
        URL url;
        url.Parse(c.text);
        EXPECT_STREQ(url.scheme, c.scheme) << c.text;
        EXPECT_STREQ(url.user, c.user) << c.text;
        EXPECT_STREQ(url.password, c.password) << c.text;
        EXPECT_STREQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_STREQ(url.path, c.path) << c.text;
        EXPECT_STREQ(url.query, c.query) << c.text;
        EXPECT_EQ(url.Format(), c.formatted) << c.text;
    }
}

TEST(URL, LongFieldsAreCutToTheirRoom)
{
    std::string longHost(300, 'h');
    std::string longPath = "/" + std::string(400, 'p');
    std::string longQuery = "?" + std::string(700, 'q');
    std::string longScheme(40, 's');
    URL url;
    url.Parse((longScheme + "://" + longHost + longPath + longQuery).c_str());
    EXPECT_EQ(std::string(url.scheme), longScheme.substr(0, 31));
    EXPECT_EQ(std::string(url.host), longHost.substr(0, 127));
    EXPECT_EQ(std::string(url.path), longPath.substr(0, 255));
    EXPECT_EQ(std::string(url.query), longQuery.substr(0, 511));

    // Without a query the whole rest is the path, cut the same way.
    url.Parse(("http://h" + longPath).c_str());
    EXPECT_EQ(std::string(url.path), longPath.substr(0, 255));
}

TEST(URL, ValidityAndClearing)
{
    URL url;
    EXPECT_FALSE(url.IsValid());
    url.Parse("http://a.invalid/");
    EXPECT_TRUE(url.IsValid());
    url.Parse("a.invalid/");
    EXPECT_FALSE(url.IsValid());
    url.Parse(nullptr);
    EXPECT_FALSE(url.IsValid());
    EXPECT_EQ(url.port, 0);
}

}  // namespace
