#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// No test writes into the user's own journal: every test gets an application-data folder
// of its own, so the window's journal is the default one, new for each test.
class FreshDataHome : public ::testing::EmptyTestEventListener {
  public:
    explicit FreshDataHome(const QTemporaryDir& dir) : dir_(dir) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        const QString home = dir_.filePath(QStringLiteral("data-%1").arg(++n_));
        QDir().mkpath(home);
        qputenv("XDG_DATA_HOME", QFile::encodeName(home));
        qunsetenv("TESSARON_JOURNAL");
    }

  private:
    const QTemporaryDir& dir_;
    int n_ = 0;
};

}  // namespace

// Widget tests: a real QApplication on whatever platform QT_QPA_PLATFORM names
// (ctest sets "offscreen", so no test needs a display).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataHome;
    if (!dataHome.isValid()) return 2;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataHome(dataHome));
    return RUN_ALL_TESTS();
}
