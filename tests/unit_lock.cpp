// The loader lock taken again by its holder: it stays held until the
// holder's last release, and only then does another thread get it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include "axo_core.h"

namespace {

int got_it = 0;

void *take_and_release(void *) {
    axo_sdl_lock();
    __atomic_store_n(&got_it, 1, __ATOMIC_SEQ_CST);
    axo_sdl_unlock();
    return nullptr;
}

// True when the other thread took the lock within ms milliseconds.
bool other_got_it(int ms) {
    for (int i = 0; i < ms; ++i) {
        if (__atomic_load_n(&got_it, __ATOMIC_SEQ_CST))
            return true;
        struct timespec ts = {0, 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return __atomic_load_n(&got_it, __ATOMIC_SEQ_CST) != 0;
}

TEST(Lock, HeldUntilTheHoldersLastRelease) {
    int *word = axo_sdl_lock();
    EXPECT_EQ(axo_sdl_lock(), word);
    EXPECT_EQ(axo_sdl_lock(), word);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, take_and_release, nullptr), 0);
    EXPECT_EQ(axo_sdl_unlock(), 0);
    EXPECT_EQ(axo_sdl_unlock(), 0);
    EXPECT_EQ(*word, 1);
    EXPECT_FALSE(other_got_it(50));
    EXPECT_EQ(axo_sdl_unlock(), 0);
    ASSERT_TRUE(other_got_it(5000));
    pthread_join(t, nullptr);
    EXPECT_EQ(*word, 0);
}

} // namespace
