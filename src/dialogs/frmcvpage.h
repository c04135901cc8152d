#pragma once

#include <QDialog>

#include <memory>

class RadioGroup;
class TTextOnCVFrm;
struct CoverPageState;

namespace Ui {
class TFrmCVPage;
}

// The cover page choice: whether a cover page goes out and of which kind, with a preview of the
// kind chosen and the note editor. Created once at start-up and shared by every Send Fax dialog.
// The choice takes effect only through "OK"; closing the window otherwise leaves the confirmed
// choice as it was, while the window keeps showing the new selection.
class TFrmCVPage : public QDialog
{
    Q_OBJECT
public:
    // state is the decision the Send Fax dialogs read and reset; noteForm edits its note. Both
    // outlive the dialog.
    TFrmCVPage(CoverPageState &state, TTextOnCVFrm &noteForm, QWidget *parent = nullptr);
    ~TFrmCVPage() override;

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
    CoverPageState &fState;
    TTextOnCVFrm &fNoteForm;
    // The item the preview and the note button were last set for.
    int fShownIndex = 0;
};
