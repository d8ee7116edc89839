#include "fork_server.h"

#include <gtest/gtest.h>

// GoogleTest's own main, with the fork server in front (see fork_server.h).
int main(int argc, char** argv) {
    corvane::test::serveForkRequestsIfAsked(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
