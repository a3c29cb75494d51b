// Which server-supplied addresses the program hands to the desktop.
#include "server/serverurl.h"
#include "tests/server/server_test_env.h"
#include "tests/server/url_recorder.h"

#include <gtest/gtest.h>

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
        UrlRecorder recorder;
        EXPECT_EQ(openServerLink(QString::fromUtf8(c.link)), c.opened) << c.link;
        EXPECT_EQ(recorder.urls.size(), c.opened ? 1 : 0) << c.link;
    }
}
