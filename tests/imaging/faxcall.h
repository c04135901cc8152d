#pragma once

#include <QString>

// A fax call between two endpoints of the spandsp fax stack (T.30 over the audio of its own
// modems), joined by an in-memory audio path: the calling endpoint sends a fax TIFF, the called
// one writes what it receives as a TIFF. Each step passes one block of audio from each endpoint
// to the other, so the call runs as fast as the modems compute, far faster than on a line.
namespace FaxCall {

// The completion code of a call that went well (spandsp's T30_ERR_OK).
inline constexpr int CompletedOk = 0;

struct Outcome
{
    int sendingCode = -1;   // T.30 completion code of each side (0: T30_ERR_OK)
    int receivingCode = -1; // -1: the call never ended
    QString sendingText;    // spandsp's words for the codes
    QString receivingText;
    int pagesSent = 0;
    int pagesReceived = 0;
    double audioSeconds = 0; // the length of the call on a real line
};

// Sends the fax TIFF at sentPath; the received pages are written at receivedPath.
Outcome send(const QString &sentPath, const QString &receivedPath);

} // namespace FaxCall
