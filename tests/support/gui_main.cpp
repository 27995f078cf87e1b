#include <gtest/gtest.h>

#include <QApplication>

// Widget tests: a real QApplication on whatever platform QT_QPA_PLATFORM names
// (ctest sets "offscreen", so no test needs a display).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
