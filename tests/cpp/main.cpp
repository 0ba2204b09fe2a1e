/*
 * Runs the tests inside an embedded Python interpreter; GoogleTest deletes the environment.
 */
#include <gtest/gtest.h>

#include "tests/cpp/interpreter.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new testing::InterpreterEnvironment);
    return RUN_ALL_TESTS();
}
