#include <gtest/gtest.h>

#include <QCoreApplication>

// Socket tests need a Qt event loop, so every engine test runs inside a QCoreApplication.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
