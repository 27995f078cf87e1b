#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// No test writes into the user's own journal: every test gets a data folder of its own, so
// the command line's default journal is a new one per test (made on its first use), and a
// number one test wrote is not refused in the next.
class FreshJournal : public ::testing::EmptyTestEventListener {
  public:
    explicit FreshJournal(const QTemporaryDir& dir) : dir_(dir) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        qunsetenv("TESSARON_JOURNAL");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("data-%1").arg(++n_))));
    }

  private:
    const QTemporaryDir& dir_;
    int n_ = 0;
};

}  // namespace

// Socket tests need a Qt event loop, so every engine test runs inside a QCoreApplication.
int main(int argc, char** argv) {
    QTemporaryDir dataHome;
    if (!dataHome.isValid()) return 2;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshJournal(dataHome));
    return RUN_ALL_TESTS();
}
