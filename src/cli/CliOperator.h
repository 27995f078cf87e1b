#pragma once

#include "cli/Terminal.h"
#include "settings/Operator.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QTextStream>

#include <functional>

namespace tessaron::cli {

// The operator seam on a terminal: message boxes become lines on stderr, the progress
// bar an updating line (or a plain line per per-cent step when stderr is not a
// terminal), and the window's check boxes and text box hold what the command line said.
class CliOperator : public Operator {
public:
    // size: the terminal's size (default: asked of stderr).
    CliOperator(QTextStream& err, bool terminal, std::function<TerminalSize()> size = {});

    MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                     MsgButtons buttons) override;
    void SetEnabled(Ctl c, bool enabled) override;
    void SetVisible(Ctl c, bool visible) override;
    void SetCaption(Ctl c, const QString& caption) override;
    void SetValue(Ctl c, int value) override;
    void SetBusy(bool busy) override;
    void SetChecked(Ctl c, bool checked) override;
    bool IsChecked(Ctl c) const override { return checked_.value(c, false); }
    QString Text(Ctl c) const override { return captions_.value(c); }

    QString caption(Ctl c) const { return captions_.value(c); }
    int messageCount() const { return messages_; }
    QString lastMessage() const { return lastMessage_; }
    // Ends an updating progress line so the next output starts on a line of its own.
    void endProgressLine();

private:
    void showProgress();

    QTextStream& err_;
    bool terminal_;
    std::function<TerminalSize()> size_;
    QMap<Ctl, bool> checked_;
    QMap<Ctl, QString> captions_;
    int percent_ = -1;
    QString step_;           // "Load S/No." while the serial number is written
    bool progressOnLine_ = false;
    QElapsedTimer clock_;
    int messages_ = 0;
    QString lastMessage_;
};

}  // namespace tessaron::cli
