#pragma once

#include <QString>
#include <QStringView>

// The papers the fax printer renders on. Every page is 1728 pixels wide at 204 x 196 dpi and as
// long as its paper at 196 rows per inch: A4 2292 rows, Letter 2156, Legal 2744.
struct FaxPaper
{
    const char *name;        // as the printer's PPD names it
    const char *ghostscript; // Ghostscript's paper name (-sPAPERSIZE)
    const char *media;       // its PWG media name, as IPP clients send it
    int widthMm;             // its size, as the locale's LC_PAPER gives a paper's
    int heightMm;
};

namespace FaxPapers {

// The paper that name stands for: a PPD name ("Letter"), Ghostscript's ("letter") or the PWG
// media name ("na_letter_8.5x11in"), in any case, or a list of media ("Letter,Manual": a size, a
// type, a source) that holds one. Null when it names none of the printer's papers.
const FaxPaper *find(QStringView name);

// The system's default paper, found as the system's paper library does: PAPERSIZE, then the
// file PAPERCONF or /etc/papersize names, then the locale's paper (LC_PAPER). A4 when none of
// them is one of the printer's papers.
const FaxPaper &systemDefault();

// The papers' names for a message: "A4, Letter or Legal".
QString names();

} // namespace FaxPapers
