#pragma once

#include <QString>

// Where the cabinet's tray balloons go: the cabinet core shows them on its tray icon, tests
// record them.
class TrayBalloons
{
public:
    // How long a balloon stays, in milliseconds.
    static constexpr int TimeoutMs = 3000;

    virtual ~TrayBalloons() = default;
    // An information balloon with the title and text.
    virtual void ShowTrayBalloon(const QString &title, const QString &text) = 0;
};
