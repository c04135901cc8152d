/*
 * Runs the cover page dialog: a radio group of four kinds, a preview picture read from the program
 * folder, and a button that opens the shared note form. Every pick reaches selectItem. selectItem
 * records the selection and reloads the preview through CoverPageRGClick only when the pick
 * differs from the kind last shown. OK copies the selection into iWithCoverPage. sCVPageNote is
 * rewritten each time the note form returns. FormShow centres the window on the primary screen and
 * reapplies the selection that the Send Fax dialog set.
 */
#include "frmcvpage.h"

#include "ui_frmcvpage.h"

#include "common/coverlayout.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/picturereader.h"
#include "dialogs/radiogroup.h"
#include "dialogs/textoncvfrm.h"
#include "dialogs/windowopening.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace {

// The positions match the meaning of iWithCoverPage (0 to 3) and the order of the pictures in
// PreviewFileName.
const QStringList CoverKinds = {QStringLiteral("Do not send"), QStringLiteral("General"),
                                QStringLiteral("Urgent !"), QStringLiteral("Confidential !")};

} // namespace

TFrmCVPage::TFrmCVPage(TTextOnCVFrm &noteForm, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TFrmCVPage>()), fNoteForm(noteForm)
{
    ui->setupUi(this);
    ui->CoverPageRG->setItems(CoverKinds);
    // Starts on 0, which matches the initial fShownIndex of 0, so the picture loaded below stands
    // until another kind is picked.
    ui->CoverPageRG->setItemIndex(0);
    // The picture shown until the selection first changes; without one the box stays empty, and
    // the first change of the selection tells what is wrong with the file.
    try {
        ui->ImagePreview->setPixmap(QPixmap::fromImage(ReadPicture(PreviewFileName(0))));
    } catch (const VelquinError &) {
    }

    connect(ui->CoverPageRG, &RadioGroup::itemIndexChanged, this, &TFrmCVPage::selectItem);
    connect(ui->TextOnCVBtn, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { TextOnCVBtnClick(); }); });
    connect(ui->btnOK, &QPushButton::clicked, this, &TFrmCVPage::btnOKClick);
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });
}

TFrmCVPage::~TFrmCVPage() = default;

RadioGroup *TFrmCVPage::CoverPageRG() const
{
    return ui->CoverPageRG;
}

QString TFrmCVPage::PreviewFileName(int index)
{
    static const char *const names[] = {"dib/donot.bmp", "dib/General.bmp", "dib/Urgent.bmp",
                                        "dib/Conf.bmp"};
    // Any index outside 1 to 3 falls back to the first picture; for example, -1 or 7 both give
    // dib/donot.bmp.
    const int known = index >= 1 && index <= 3 ? index : 0;
    return Folders::ProgramDir() + QLatin1String(names[known]);
}

void TFrmCVPage::FormShow()
{
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    TranslateForm(this);
    // The Send Fax dialog sets or resets the selection for each fax; the window follows it.
    ui->CoverPageRG->setItemIndex(fSelectedIndex);
    // The index is read back from the group rather than taken from fSelectedIndex, so the stored
    // value follows what the group actually selected.
    selectItem(ui->CoverPageRG->itemIndex());
    ui->CoverPageRG->focusChosenItem();
}

void TFrmCVPage::selectItem(int index)
{
    fSelectedIndex = index;
    // A repeated pick of the kind already shown reads no file.
    if (index == fShownIndex)
        return;
    // Set before the picture is read, so a selection whose picture fails is not read again until
    // another kind has been picked in between.
    fShownIndex = index;
    RunGuarded(this, [this, index] { CoverPageRGClick(index); });
}

void TFrmCVPage::CoverPageRGClick(int index)
{
    ui->TextOnCVBtn->setEnabled(true);
    const QString fileName = PreviewFileName(index);
    QImage picture;
    try {
        picture = ReadPicture(fileName);
    } catch (const VelquinError &error) {
        // Rethrown with context; selectItem runs this inside RunGuarded.
        throw VelquinError(u"Cannot show the cover page preview. " + error.message());
    }
    // Filtered down to the box rather than stretched by the label, so the thin lines of a
    // black-and-white sheet stay visible.
    ui->ImagePreview->setPixmap(QPixmap::fromImage(
        picture.convertToFormat(QImage::Format_RGB32)
            .scaled(ui->ImagePreview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // Only General, Urgent and Confidential carry a note. For example, index 0 ("Do not send") or
    // -1 leaves the button disabled, while index 2 leaves it enabled.
    if (index < 1 || index > 3)
        ui->TextOnCVBtn->setEnabled(false);
}

void TFrmCVPage::TextOnCVBtnClick()
{
    fNoteForm.SetLines(sCVPageNote);
    // The limit depends on the kind currently selected, so the same note may fit one kind and not
    // another.
    fNoteForm.SetLinesThatFit(
        CoverPage::noteLinesThatFit(Folders::ProgramDir(), ui->CoverPageRG->itemIndex()));
    fNoteForm.exec();
    // The lines are copied back unconditionally once exec returns.
    sCVPageNote = fNoteForm.DisplayedLines();
}

void TFrmCVPage::btnOKClick()
{
    // Only OK reaches this assignment; closing the window any other way leaves the confirmed
    // choice unchanged.
    iWithCoverPage = ui->CoverPageRG->itemIndex();
    accept();
}
