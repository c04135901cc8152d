#include "addressbookfile.h"

#include "common/folders.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "platform/codepage.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString Separator = QStringLiteral("$@#");
constexpr int MaxNumberLength = 1000;

QString takeField(QString &rest)
{
    const qsizetype at = rest.indexOf(Separator);
    if (at < 0) {
        QString field = rest;
        rest.clear();
        return field;
    }
    QString field = rest.left(at);
    rest.remove(0, at + Separator.size());
    return field;
}

} // namespace

QString AddressBookFileName()
{
    return Folders::DataDir() + u"address/addrs.lst";
}

QString WriteOneRow(const QString &fname, const QString &lname, const QString &company,
                    const QString &faxnr)
{
    return fname + Separator + lname + Separator + company + Separator + faxnr;
}

TContactRow ReadOneRow(const QString &line)
{
    QString rest = line;
    TContactRow row;
    row.FirstName = takeField(rest);
    row.LastName = takeField(rest);
    row.Company = takeField(rest);
    row.FaxNumber = rest.left(MaxNumberLength);
    return row;
}

void SaveAddressToFile(const QString &fname, const QString &lname, const QString &company,
                       const QString &faxnr)
{
    const QString fileName = AddressBookFileName();
    CodePage::DecodedText content;
    QFile existing(fileName);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw VelquinError(QStringLiteral("Cannot open file \"%1\". %2")
                                   .arg(fileName, existing.errorString()));
        content = CodePage::decodeText(existing.readAll());
    }
    if (!content.text.isEmpty() && !content.text.endsWith(u'\n'))
        content.text += QStringLiteral("\r\n");
    content.text += WriteOneRow(fname, lname, company, faxnr) + QStringLiteral("\r\n");

    QSaveFile file(fileName);
    const QByteArray bytes = CodePage::encodeText(content.text, content.encoding);
    if (!PrivateFile::openForWriting(file) || file.write(bytes) != bytes.size() || !file.commit())
        throw VelquinError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(fileName, file.errorString()));
}
