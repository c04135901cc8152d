#pragma once

#include <QPoint>
#include <QString>

class IniFile;

// Where the texts of a cover page go: the layout file "ini/<name>.ini" of the cover kind under the
// program folder ([Coord] positions as "x,y"; [FieldsFont], [BodyFont], [CompanyLineFont] with
// "Name" and "Size"), over the background "dib/<name>.bmp". The drawing is in imaging
// (ComposeCoverPage); the note dialog asks here how many note lines fit.
namespace CoverPage {

inline constexpr int Width = 1728;
inline constexpr int Height = 2150;
// The note's lines are this far apart, whatever the font.
inline constexpr int BodyLinePitch = 43;

// The base name of the files of a cover kind: 1 General, 2 Urgent, 3 Conf; anything else
// General.
QString baseName(int kind);

// A position as the layout writes it: x "," y in decimal. Without a "," the whole text is y;
// a part that is not a decimal integer counts as 0.
QPoint readCoord(const QString &text);

// The position of a [Coord] key, held on the page: each part is kept between 0 and the page's
// width or height, so a text far off the page lands at its edge and draws nothing there.
QPoint pagePosition(const IniFile &layout, const QString &key);

// The band the note is drawn in: from the "BodyText" position down to the nearest below it of
// the "BodyTextEnd" position (the bottom of the message area, where the background draws one),
// the "CompanyLine" position and the foot of the page. Lines that would reach past its bottom
// are left out, so a long note never covers the footer.
struct NoteArea
{
    QPoint topLeft;
    int bottom = Height;

    // How many note lines fit: each takes one pitch.
    int lineCount() const { return (bottom - topLeft.y()) / BodyLinePitch; }
};
NoteArea readNoteArea(const IniFile &layout);

// The layout file of a kind under programDir (ending in a separator).
QString layoutFileName(const QString &programDir, int kind);

// How many note lines the cover page of that kind prints, from its layout under programDir.
int noteLinesThatFit(const QString &programDir, int kind);

} // namespace CoverPage
