#include "app/SerialNoValidator.h"

namespace tessaron::app {

QValidator::State SerialNoValidator::validate(QString& input, int&) const {
    for (QChar c : input)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return Invalid;
    return Acceptable;
}

}  // namespace tessaron::app
