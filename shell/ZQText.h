#pragma once

#include <QCoreApplication>
#include <QString>

inline constexpr char kZQTextContext[] = "ZeltoDashboard";

// The shell's texts (menu bar, connect and about windows) are looked up by their English text in
// the application's own translations (ZQShellTexts); without one the English text stands.
inline QString ZQLocalized(const char* english)
{
    return QCoreApplication::translate(kZQTextContext, english);
}
