#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class TTextOnCVFrm;
}

// The note printed on a cover page: a text box that wraps at its width and has no length limit.
// Created once at start-up and shared: the cover page choice edits the note with it, and the
// cabinet shows a sent fax's note in it. There is no cancel; every way of closing keeps the text.
class TTextOnCVFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TTextOnCVFrm(QWidget *parent = nullptr);
    ~TTextOnCVFrm() override;

    QPlainTextEdit *cvTextMemo() const;

    // Replaces the text by the lines, one paragraph each.
    void SetLines(const QStringList &lines);
    // The text as the box shows it: one entry per displayed line, so a paragraph wider than the
    // box gives one entry per wrapped line. An empty last line is no entry, and an empty box
    // gives none.
    QStringList DisplayedLines() const;

    // Says under the text how many lines the cover page prints (the rest of a longer note is
    // left out there), and how many the note has while it has more.
    void SetLinesThatFit(int count);

    // Shows the lines read-only in spirit: the box is emptied again once the dialog closes, and
    // nothing typed is kept. The lines that fit are not told: the note went out already.
    void ViewNote(const QStringList &lines);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void showLinesThatFit();

    std::unique_ptr<Ui::TTextOnCVFrm> ui;
    int fLinesThatFit = -1; // -1: not told
};
