// The base tests' leak suppression holds only in a child made by fork, never in the test program itself.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions();

namespace {

TEST(ForkedChildLeakSuppressionTest, OnlyAForkedChildPassesOverThreadLocalBookkeeping)
{
    EXPECT_STREQ(__lsan_default_suppressions(), "");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(std::strstr(__lsan_default_suppressions(), "leak:__cxa_thread_atexit_impl") != nullptr ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
#endif
