/*
 * Carries the engine's operator calls to stderr. MsgBox first ends any progress line that is still
 * open, then prints the title and text. The progress state (percent_, step_, clock_ and
 * progressOnLine_) is shared by SetVisible, SetCaption and SetValue, and each of the last two
 * redraws it through showProgress. On a terminal the progress is a line that overwrites itself;
 * otherwise each update is a separate line.
 */
#include "cli/CliOperator.h"

#include <algorithm>

namespace tessaron::cli {

CliOperator::CliOperator(QTextStream& err, bool terminal, std::function<TerminalSize()> size)
    : err_(err), terminal_(terminal), size_(std::move(size)) {
    // Restarted later when the bar is first shown, so the elapsed time counts from then.
    clock_.start();
}

void CliOperator::endProgressLine() {
    // Only the terminal branch of showProgress sets this, so plain output never gets an extra
    // blank line.
    if (progressOnLine_) {
        err_ << '\n';
        err_.flush();
        progressOnLine_ = false;
    }
}

MsgResult CliOperator::MsgBox(const QString& text, const QString& title, MsgIcon, MsgButtons) {
    endProgressLine();
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The text is flattened to one line before the in-place replace below changes flat; e.g. title
    // "Error" and text "a\nb" give "Error a / b".
    lastMessage_ = title + QStringLiteral(" ") + flat.split(QLatin1Char('\n')).join(QStringLiteral(" / "));
    ++messages_;
    err_ << title << ' ' << flat.replace(QLatin1Char('\n'), QStringLiteral("\n    ")) << '\n';
    err_.flush();
    return MsgResult::Ok;
}

void CliOperator::SetEnabled(Ctl, bool) {}

void CliOperator::SetVisible(Ctl c, bool visible) {
    // percent_ is below zero only until the first showing, so later calls keep the clock running.
    if (c == Ctl::PrBarSize && visible && percent_ < 0) {
        percent_ = 0;
        clock_.restart();
    }
}

void CliOperator::SetCaption(Ctl c, const QString& caption) {
    captions_[c] = caption;
    // A caption ending in '%' is the percentage label, which the bar already shows; any other
    // caption becomes the step text.
    if (c == Ctl::LblProgress && !caption.trimmed().endsWith(QLatin1Char('%'))) {
        step_ = caption;
        showProgress();
    }
}

void CliOperator::SetValue(Ctl c, int value) {
    // An unchanged value is skipped, so plain output prints one line per change.
    if (c != Ctl::PrBarSize || value == percent_) return;
    percent_ = value;
    step_.clear();
    showProgress();
}

void CliOperator::SetBusy(bool) {}

void CliOperator::SetChecked(Ctl c, bool checked) { checked_[c] = checked; }

void CliOperator::showProgress() {
    const qint64 s = clock_.elapsed() / 1000;
    // For example, 125 s gives "2:05".
    const QString elapsed = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    // While percent_ is still -1, the bar shows 0.
    const int p = std::max(0, percent_);
    if (terminal_) {
        constexpr int width = 30;
        // For example, p = 50 fills 15 of the 30 cells.
        const int filled = p * width / 100;
        QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                       QString(width - filled, QLatin1Char(' ')) + QStringLiteral("] ") +
                       QStringLiteral("%1%").arg(p, 3) + QStringLiteral("  ") + elapsed;
        if (!step_.isEmpty()) line += QStringLiteral("  ") + step_;
        // Clear the line first: a shorter step must not leave the end of a longer one. Stop
        // short of the last column, so the line never wraps.
        const int columns = size_ ? size_().columns : stderrTerminalSize().columns;
        // The carriage return goes back to the start of the line and ESC[K erases the old line;
        // max(1, …) keeps at least one character if the width reports 0 or 1 columns.
        err_ << "\r\x1b[K" << line.left(std::max(1, columns - 1));
        progressOnLine_ = true;
    } else {
        err_ << "progress " << p << "% " << elapsed;
        if (!step_.isEmpty()) err_ << ' ' << step_;
        err_ << '\n';
    }
    err_.flush();
}

}  // namespace tessaron::cli
