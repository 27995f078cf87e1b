#pragma once

#include <QValidator>

namespace tessaron::app {

// The serial-number box takes printable ASCII only: the record's count is a count of
// characters, so a character that is not one byte would make a record the printer rejects.
class SerialNoValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

}  // namespace tessaron::app
