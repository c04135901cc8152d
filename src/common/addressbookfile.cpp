/*
 * Appends a contact by reading the whole address book, adding one line and writing everything back
 * through QSaveFile, so a failed write leaves the old file as it was. The encoding found while
 * decoding is used again for writing.
 */
#include "addressbookfile.h"

#include "common/folders.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "platform/codepage.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString Separator = QStringLiteral("$@#");

} // namespace

QString AddressBookFileName()
{
    return Folders::DataDir() + u"address/addrs.lst";
}

QString WriteOneRow(const QString &fname, const QString &lname, const QString &company,
                    const QString &faxnr)
{
    // Fields are joined as given, with nothing escaped: "Ann", "Lee", "", "555" gives
    // "Ann$@#Lee$@#$@#555".
    return fname + Separator + lname + Separator + company + Separator + faxnr;
}

void SaveAddressToFile(const QString &fname, const QString &lname, const QString &company,
                       const QString &faxnr)
{
    const QString fileName = AddressBookFileName();
    CodePage::DecodedText content;
    QFile existing(fileName);
    // A missing file starts empty with the default encoding of DecodedText. A file that exists but
    // cannot be read throws and is never overwritten.
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw VelquinError(QStringLiteral("Cannot open file \"%1\". %2")
                                   .arg(fileName, existing.errorString()));
        content = CodePage::decodeText(existing.readAll());
    }
    // A last line without a newline gets CR LF first, so the new contact starts on its own line. A
    // file that ends in a bare LF gets no CR added.
    if (!content.text.isEmpty() && !content.text.endsWith(u'\n'))
        content.text += QStringLiteral("\r\n");
    content.text += WriteOneRow(fname, lname, company, faxnr) + QStringLiteral("\r\n");

    QSaveFile file(fileName);
    const QByteArray bytes = CodePage::encodeText(content.text, content.encoding);
    // A short write or a failed commit throws. Without a commit, QSaveFile discards its temporary
    // file.
    if (!PrivateFile::openForWriting(file) || file.write(bytes) != bytes.size() || !file.commit())
        throw VelquinError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}
