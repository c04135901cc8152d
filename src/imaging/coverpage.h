#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

// The cover page that goes out as the first page of a fax: a background picture of the chosen
// kind with the sender's and the recipient's details, the page count, date, time and the note
// drawn in the places its layout file gives. No widget is involved, so any thread may draw one.
//
// The files of a kind, under the program folder: the background "dib/<name>.bmp" and the layout
// "ini/<name>.ini" ([Coord] positions as "x,y"; [FieldsFont], [BodyFont], [CompanyLineFont] with
// "Name" and "Size"). A font size counts points on a 96-dpi surface, as the layouts were made
// for: Size 24 draws 32-pixel text.

// The texts a cover page shows. Date and time are not here: each is read as it is drawn.
struct TCoverPageFields
{
    QString To;
    QString From;    // the sender's name
    QString ToFax;   // the number part of the last recipient
    QString FromFax; // the sender's fax number
    QString Subject; // as typed; may be empty
    QString Company; // the sender's company
    QString FromEmail;
    QString CompanyLine;  // the installation's line at the foot of the page
    int NrOfPages = 0;    // the fax's pages with this cover page
    QStringList BodyText; // the note, one entry per line
};

namespace CoverPage {

inline constexpr int Width = 1728;
inline constexpr int Height = 2150;
// The note's lines are this far apart, whatever the font.
inline constexpr int BodyLinePitch = 43;

// The base name of the files of a cover kind: 1 General, 2 Urgent, 3 Conf; anything else
// General.
QString BaseName(int kind);

// A position as the layout writes it: x "," y in decimal. Without a "," the whole text is y;
// a part that is not a decimal integer counts as 0.
QPoint ReadCoord(const QString &text);

} // namespace CoverPage

// Draws the cover page of the given kind from the files under programDir (ending in a
// separator): the background cut or extended with white to 1728 x 2150, each text in one line
// as black on an opaque white box whose top-left corner is at its position, later texts over
// earlier ones. A missing layout, key or font leaves that position at 0,0 and that font at the
// default. Throws VelquinError naming the file when the background is missing or unreadable.
QImage ComposeCoverPage(const QString &programDir, int kind, const TCoverPageFields &fields);

// The image as a Windows bitmap, as the fax conversion takes it.
QByteArray CoverPageBmp(const QImage &image);
