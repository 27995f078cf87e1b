#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// No test writes into the user's own journal: the application-data folder of the whole run
// is a temporary one, and every test gets a journal file of its own (the command line's
// default), so that a number one test wrote is not refused in the next.
class FreshJournal : public ::testing::EmptyTestEventListener {
  public:
    explicit FreshJournal(const QTemporaryDir& dir) : dir_(dir) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        qputenv("TESSARON_JOURNAL",
                QFile::encodeName(dir_.filePath(QStringLiteral("journal-%1.sqlite").arg(++n_))));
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
