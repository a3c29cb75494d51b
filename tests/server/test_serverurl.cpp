// Which server-supplied addresses the program hands to the desktop.
#include "server/serverurl.h"
#include "tests/server/server_test_env.h"
#include "tests/server/url_recorder.h"

#include <gtest/gtest.h>

// A web scheme alone is not enough: "http:relative" names no host and is expected to be refused,
// while the upper-case "HTTP:" counts as a web scheme.
TEST(ServerLinks, OnlyWebAddressesAreOpened)
{
    setUpServerTestEnvironment();
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"http://127.0.0.1:80/dl/k.zip", true},
        {"https://kavrin.invalid/a b", true},
        {"HTTP://kavrin.invalid/", true},
        {"ftp://kavrin.invalid/k.zip", false},
        {"file:///etc/passwd", false},
        {"/home/user/run.sh", false},
        {"dl/kavrin.zip", false},
        {"javascript:alert(1)", false},
        {"http:relative", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case keeps the count at 0 or 1. It takes over ftp and file as
        // well, so a wrongly opened address of those kinds shows up as an entry.
        UrlRecorder recorder;
        EXPECT_EQ(openServerLink(QString::fromUtf8(c.link)), c.opened) << c.link;
        EXPECT_EQ(recorder.urls.size(), c.opened ? 1 : 0) << c.link;
    }
}

// The text ends up inside an HTML attribute, so it is escaped twice over: a space becomes %20 and
// a quote %22, then an ampersand becomes its HTML entity. A refused address gives an empty string.
TEST(ServerLinks, HrefIsTheValidatedAddressEscaped)
{
    const struct {
        const char* link;
        const char* href;
    } cases[] = {
        {"http://dl.kavrin.invalid/k.zip", "http://dl.kavrin.invalid/k.zip"},
        {"http://dl.kavrin.invalid/get?a=1&b=2", "http://dl.kavrin.invalid/get?a=1&amp;b=2"},
        // Quotes and angle brackets cannot end the attribute or open another tag.
        {"http://dl.kavrin.invalid/\"><a href=\"file:///etc/passwd\">x</a><img src=\"/dev/zero\">",
         "http://dl.kavrin.invalid/%22%3E%3Ca%20href=%22file:///etc/passwd%22%3Ex%3C/a%3E%3Cimg%20src="
         "%22/dev/zero%22%3E"},
        {"https://dl.kavrin.invalid/\xe4\xb8\xad.zip", "https://dl.kavrin.invalid/%E4%B8%AD.zip"},
        {"javascript:alert(1)//http://a/", ""},
        {"file:///etc/passwd", ""},
        {"dl/x.zip", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverLinkHref(QString::fromUtf8(c.link)).toStdString(), c.href) << c.link;
}
