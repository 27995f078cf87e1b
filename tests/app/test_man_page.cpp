// The window's man page lists exactly the switches the window knows. The window has no
// --help: any text but its two switches starts it without a switch.

#include "app/MainWindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <string>

#include <gtest/gtest.h>

using namespace tessaron::app;

namespace {

std::string sortedSet(QStringList words) {
    words.removeDuplicates();
    words.sort();
    return words.join(QLatin1Char(' ')).toStdString();
}

QString manPage() {
    QFile f(QStringLiteral(TESSARON_SOURCE_DIR "/packaging/tessaron.1"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Switches in roff: a minus (written \-) and one letter standing alone, as in ".B \-S";
// not the hyphens inside names such as tessaron\-cli.
std::string switchesOnThePage(const QString& page) {
    static const QRegularExpression lone(QStringLiteral(R"((?<!\\-)\\-([A-Za-z])(?![A-Za-z0-9]))"));
    QStringList found;
    for (const auto& m : lone.globalMatch(page)) found << QStringLiteral("-") + m.captured(1);
    return sortedSet(found);
}

// Every one-letter switch the window acts on, found by asking its own switch reader.
std::string switchesTheWindowKnows() {
    QStringList known;
    for (char c = 'A'; c <= 'Z'; ++c) {
        const QString s = QStringLiteral("-") + QLatin1Char(c);
        if (parseSwitch({s}) != Switch::None) known << s;
    }
    return sortedSet(known);
}

TEST(ManPage, TheWindowsPageListsExactlyItsSwitches) {
    const QString page = manPage();
    ASSERT_FALSE(page.isEmpty()) << "packaging/tessaron.1 is missing";
    const std::string known = switchesTheWindowKnows();
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(switchesOnThePage(page), known);
}

}  // namespace
