/*
 * A dialog holding the cover page note in a wrapping plain text box. WindowOpening's opened signal
 * runs FormShow once per opening, which translates the window and focuses the box; any error is
 * shown by RunGuarded. A label, hidden until SetLinesThatFit supplies a count, reports how many
 * lines print. It is refreshed on each text change and, queued, after each viewport resize.
 * ViewNote turns the count off, shows the lines modally and empties the box afterwards.
 */
#include "textoncvfrm.h"

#include "ui_textoncvfrm.h"

#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/windowopening.h"

#include <QEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

TTextOnCVFrm::TTextOnCVFrm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TTextOnCVFrm>())
{
    ui->setupUi(this);
    // Shown only once SetLinesThatFit gives a count.
    ui->lblLinesThatFit->hide();
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The count of lines follows the text and the box's width, which wraps it.
    connect(ui->cvTextMemo, &QPlainTextEdit::textChanged, this, &TTextOnCVFrm::showLinesThatFit);
    // Width changes resize the viewport, which rewraps the text and can change the line count.
    ui->cvTextMemo->viewport()->installEventFilter(this);
    // The memo's lines are translated by position: translating them again on a restore would
    // overwrite the note being typed.
    connect(new WindowOpening(this), &WindowOpening::opened, this,
            [this] { RunGuarded(this, [this] { FormShow(); }); });
}

TTextOnCVFrm::~TTextOnCVFrm() = default;

QPlainTextEdit *TTextOnCVFrm::cvTextMemo() const
{
    return ui->cvTextMemo;
}

void TTextOnCVFrm::FormShow()
{
    TranslateForm(this);
    ui->cvTextMemo->setFocus(Qt::OtherFocusReason);
}

void TTextOnCVFrm::SetLines(const QStringList &lines)
{
    // Each list entry becomes one paragraph; an empty list empties the box.
    ui->cvTextMemo->setPlainText(lines.join(u'\n'));
}

QStringList TTextOnCVFrm::DisplayedLines() const
{
    QTextDocument *document = ui->cvTextMemo->document();
    // When the layout is of another class, blocks are read as they are, and unlaid blocks fall
    // back to one entry each.
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout());
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // An empty paragraph counts as a line unless it is the last block: "a\n\nb" gives "a", "",
        // "b", while "a\n" gives only "a".
        if (text.isEmpty()) {
            if (block.next().isValid())
                lines.append(QString());
            continue;
        }
        // Blocks outside the visible part may not be laid out yet.
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout *blockLayout = block.layout();
        // A block with no laid-out lines yields its whole text as one entry.
        if (!blockLayout || blockLayout->lineCount() == 0) {
            lines.append(text);
            continue;
        }
        for (int i = 0; i < blockLayout->lineCount(); ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            // Each wrapped line is cut from the paragraph by its start and length in the layout.
            lines.append(text.mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

void TTextOnCVFrm::SetLinesThatFit(int count)
{
    // A negative count is clamped to 0, so the value -1, meaning "not told", is set only by the
    // constructor and ViewNote.
    fLinesThatFit = std::max(count, 0);
    showLinesThatFit();
    ui->lblLinesThatFit->show();
}

void TTextOnCVFrm::showLinesThatFit()
{
    if (fLinesThatFit < 0)
        return;
    QString text = GetLangMessage(QStringLiteral("Lines of the note the cover page prints: %1."),
                                  QStringLiteral("NoteLinesThatFit"))
                       .arg(fLinesThatFit);
    // Counted by displayed lines, so a wrapped paragraph counts once per line; with 10 lines that
    // fit and 12 displayed, the second sentence reports 12 and 10.
    const qsizetype lines = DisplayedLines().size();
    if (lines > fLinesThatFit)
        text +=
            u' ' + GetLangMessage(QStringLiteral("The note has %1 lines: those after line %2 are "
                                                 "left out."),
                                  QStringLiteral("NoteLinesLeftOut"))
                       .arg(lines)
                       .arg(fLinesThatFit);
    ui->lblLinesThatFit->setText(text);
}

bool TTextOnCVFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Counted once the box has wrapped its text for the new width.
    if (watched == ui->cvTextMemo->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &TTextOnCVFrm::showLinesThatFit, Qt::QueuedConnection);
    // The event is never consumed here, so the viewport still handles its resize.
    return QDialog::eventFilter(watched, event);
}

void TTextOnCVFrm::ViewNote(const QStringList &lines)
{
    fLinesThatFit = -1;
    ui->lblLinesThatFit->hide();
    SetLines(lines);
    exec();
    // exec blocks until the dialog closes, so the text is cleared only afterwards, discarding
    // anything typed.
    ui->cvTextMemo->clear();
}
