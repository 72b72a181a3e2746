#pragma once
// Texts of the logic keep "\r\n" and lone "\r" exactly; widgets want "\n".

#include <QString>

#include <string>

inline QString ToDisplay(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}
