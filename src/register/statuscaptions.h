#pragma once

#include "common/inifile.h"

#include <QString>

// The status texts and icons of Status.ini, read once when the object is made: one section per
// status code in decimal with "Caption" and "ImageIndex" (0 when absent); section "*" stands in
// for codes without a caption of their own. Make a new object to see edits to the file.
class StatusCaptions
{
public:
    struct Entry
    {
        QString caption;    // empty when neither the code nor "*" has one
        int imageIndex = 0; // index into the cabinet's status icons
        // The caption is the code's own. Otherwise it is the one "*" gives every code the file
        // does not know, and says nothing of which code it was: the code is shown beside it.
        bool ownCaption = false;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    explicit StatusCaptions(const QString &statusIniPath);

    Entry forStatus(qint32 code) const;

private:
    IniFile m_ini;
};

// ProgramDir + "ini/Status.ini".
QString statusIniPath();

// The status text of a code, from the file as it is now (read anew on every call).
QString GetStatusCaption(qint32 code, const QString &iniPath = statusIniPath());

// "Status code -1": what a list row's tooltip says of a code without a caption of its own.
QString statusCodeText(qint32 code);

// The status text with the code beside it when the caption is not the code's own:
// "Finished (status code -1)"; the caption alone otherwise.
QString captionWithCode(const StatusCaptions::Entry &entry, qint32 code);
