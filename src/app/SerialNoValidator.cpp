/*
 * Accepts only text in which every character passes isAcceptableSerialChar; otherwise the edit is
 * refused.
 */
#include "app/SerialNoValidator.h"

#include "load/SerialNumber.h"

namespace tessaron::app {

QValidator::State SerialNoValidator::validate(QString& input, int&) const {
    for (QChar c : input)
        if (!isAcceptableSerialChar(c)) return Invalid;
    return Acceptable;
}

}  // namespace tessaron::app
