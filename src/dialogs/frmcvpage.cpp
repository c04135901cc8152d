#include "frmcvpage.h"

#include "ui_frmcvpage.h"

#include "common/coverlayout.h"
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/coverpagestate.h"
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

const QStringList CoverKinds = {QStringLiteral("Do not send"), QStringLiteral("General"),
                                QStringLiteral("Urgent !"), QStringLiteral("Confidential !")};

} // namespace

TFrmCVPage::TFrmCVPage(CoverPageState &state, TTextOnCVFrm &noteForm, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TFrmCVPage>()), fState(state), fNoteForm(noteForm)
{
    ui->setupUi(this);
    ui->CoverPageRG->setItems(CoverKinds);
    ui->CoverPageRG->setItemIndex(0);
    // The picture shown until the selection first changes; without one the box stays empty.
    ui->ImagePreview->setPixmap(QPixmap::fromImage(ReadPicture(PreviewFileName(0))));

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
    const int known = index >= 1 && index <= 3 ? index : 0;
    return Folders::ProgramDir() + QLatin1String(names[known]);
}

void TFrmCVPage::FormShow()
{
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    TranslateForm(this);
    // The Send Fax dialog sets or resets the selection for each fax; the window follows it.
    ui->CoverPageRG->setItemIndex(fState.SelectedIndex);
    selectItem(ui->CoverPageRG->ItemIndex());
    ui->CoverPageRG->focusChosenItem();
}

void TFrmCVPage::selectItem(int index)
{
    fState.SelectedIndex = index;
    if (index == fShownIndex)
        return;
    fShownIndex = index;
    RunGuarded(this, [this, index] { CoverPageRGClick(index); });
}

void TFrmCVPage::CoverPageRGClick(int index)
{
    ui->TextOnCVBtn->setEnabled(true);
    const QString fileName = PreviewFileName(index);
    QString error;
    const QImage picture = ReadPicture(fileName, &error);
    if (picture.isNull())
        throw VelquinError(u"Cannot show the cover page preview. " + error);
    // Filtered down to the box rather than stretched by the label, so the thin lines of a
    // black-and-white sheet stay visible.
    ui->ImagePreview->setPixmap(QPixmap::fromImage(
        picture.convertToFormat(QImage::Format_RGB32)
            .scaled(ui->ImagePreview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    if (index < 1 || index > 3)
        ui->TextOnCVBtn->setEnabled(false);
}

void TFrmCVPage::TextOnCVBtnClick()
{
    fNoteForm.SetLines(fState.sCVPageNote);
    fNoteForm.SetLinesThatFit(
        CoverPage::noteLinesThatFit(Folders::ProgramDir(), ui->CoverPageRG->ItemIndex()));
    fNoteForm.exec();
    fState.sCVPageNote = fNoteForm.DisplayedLines();
}

void TFrmCVPage::btnOKClick()
{
    fState.iWithCoverPage = ui->CoverPageRG->ItemIndex();
    accept();
}
