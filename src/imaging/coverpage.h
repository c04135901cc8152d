#pragma once

#include "common/coverlayout.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

// The cover page that goes out as the first page of a fax: a background picture of the chosen
// kind with the sender's and the recipient's details, the page count, date, time and the note
// drawn in the places its layout file gives. No widget is involved, so any thread may draw one.
//
// The files of a kind are in common/coverlayout.h. A font size counts points on a 96-dpi surface,
// as the layouts were made for: Size 24 draws 32-pixel text.

// The texts a cover page shows. Date and time are not here: each is read as it is drawn.
struct CoverPageFields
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

// Draws the cover page of the given kind from the files under programDir (ending in a
// separator): the background cut or extended with white to 1728 x 2150, each text in one line
// as black on an opaque white box whose top-left corner is at its position (held on the page),
// later texts over earlier ones, control characters left out (a tab becomes a blank), each in
// the layout's font or, for characters it lacks, in an installed font that has them (names in
// any script), right-to-left text from right to left. The note
// stops at the bottom of its area (CoverPage::NoteArea). A missing layout, key or font leaves
// that position at 0,0 and that font at the default. Throws VelquinError naming the file when
// the background is missing, unreadable or cut short.
QImage ComposeCoverPage(const QString &programDir, int kind, const CoverPageFields &fields);

// The image as a Windows bitmap, as the fax conversion takes it.
QByteArray CoverPageBmp(const QImage &image);

// The characters of text that no installed font can draw, each once, in the order they come;
// what the cover leaves out (control characters) or draws as nothing (invisible formatting
// marks) is not counted. The fonts are looked at once per process; any thread may ask.
QList<char32_t> CharactersWithoutGlyph(const QString &text);

// One text of the cover page with characters no installed font can draw.
struct CoverTextGap
{
    QString field; // "the recipient's name", "the subject", ...
    QList<char32_t> characters;
};
// Every text of the cover page that would show such characters as empty boxes.
QList<CoverTextGap> CoverPageGaps(const CoverPageFields &fields);
