/*
 * Keeps each balloon's title and text in `shown`, in call order, instead of displaying it.
 * Balloon's defaulted equality lets a test compare that list with the balloons it expects.
 */
#pragma once

#include "cabinet/trayballoons.h"

#include <QList>
#include <QString>

// Tray balloons kept instead of shown.
class RecordingTray : public TrayBalloons
{
public:
    struct Balloon
    {
        QString title;
        QString text;

        friend bool operator==(const Balloon &, const Balloon &) = default;
    };

    void ShowTrayBalloon(const QString &title, const QString &text) override
    {
        shown.append({title, text});
    }

    QList<Balloon> shown;
};
