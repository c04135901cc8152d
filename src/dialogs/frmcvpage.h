#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class RadioGroup;
class TTextOnCVFrm;

namespace Ui {
class TFrmCVPage;
}

// The cover page choice: whether a cover page goes out and of which kind, with a preview of the
// kind chosen and the note editor. Created once at start-up and shared by every Send Fax dialog
// and the cabinet for the whole run, it holds the decision they read: the confirmed kind and the
// note lines printed on the cover page. A Send Fax dialog resets or restores it for each fax.
// The choice takes effect only through "OK"; closing the window otherwise leaves the confirmed
// choice as it was, while the window keeps showing the new selection.
class TFrmCVPage : public QDialog
{
    Q_OBJECT
public:
    // noteForm edits the note; it outlives the dialog.
    explicit TFrmCVPage(TTextOnCVFrm &noteForm, QWidget *parent = nullptr);
    ~TFrmCVPage() override;

    // The confirmed choice, which the submission and the cover page read: 0 no cover page,
    // 1 General, 2 Urgent, 3 Confidential.
    int iWithCoverPage = 0;
    // The note, one entry per line as the note form displays it.
    QStringList sCVPageNote;

    // The item the window shows when it opens next, -1 for none; the user's pick sets it too,
    // and it becomes the choice on "OK".
    int selectedIndex() const { return fSelectedIndex; }
    void setSelectedIndex(int index) { fSelectedIndex = index; }

    RadioGroup *CoverPageRG() const;

    // The preview picture of a cover kind, in the program folder.
    static QString PreviewFileName(int index);

private:
    void FormShow();
    void selectItem(int index);
    void CoverPageRGClick(int index);
    void TextOnCVBtnClick();
    void btnOKClick();

    std::unique_ptr<Ui::TFrmCVPage> ui;
    TTextOnCVFrm &fNoteForm;
    int fSelectedIndex = 0;
    // The item the preview and the note button were last set for.
    int fShownIndex = 0;
};
